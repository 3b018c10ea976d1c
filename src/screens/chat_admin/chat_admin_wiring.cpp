/*
 * Each call builds a fresh, parentless panel and hands it to pushPage.
 */
#include "screens/chat_admin/chat_admin_wiring.h"

#include "screens/chat_admin/chat_admin_panel.h"
#include "widgets/page_push.h"

namespace orlumo {

void openChatAdminPanel(QWidget *from)
{
    pushPage(from, new ChatAdminPanel);
}

} // namespace orlumo
