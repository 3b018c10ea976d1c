#include "screens/chat/chat_page_parts.h"

#include "services/app/file_opener.h"
#include "state/chat_links.h"
#include "utils/app_theme.h"
#include "utils/text.h"
#include "widgets/sheet_overlay.h"
#include "widgets/snack_message.h"

#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

void showChatNotice(QWidget *from, const QString &text, bool plain)
{
    if (!from)
        return;
    if (!plain) {
        showSnackMessage(from, text, true);
        return;
    }
    SnackOptions options;
    options.background = AppTheme::forPalette(from->palette()).snackBackground;
    showSnackMessage(from, text, false, options);
}

void openChatLink(QWidget *from, const QString &link, bool arabicOnly)
{
    const auto say = [arabicOnly](const char *arabic, const char *english) {
        return arabicOnly ? QString::fromUtf8(arabic) : _tr(arabic, english);
    };
    const QUrl url = openableChatLink(link);
    if (!url.isValid()) {
        showChatNotice(from, say("الرابط غير صالح", "Invalid link"));
        return;
    }
    QPointer<QWidget> guard(from);
    if (!FileOpener::instance().openUrl(url) && guard)
        showChatNotice(from, say("تعذر فتح الرابط", "Unable to open link"));
}

void showMessageSheet(QWidget *from, const MessageSheetActions &actions)
{
    const auto say = [&actions](const char *arabic, const char *english) {
        return actions.arabicOnly ? QString::fromUtf8(arabic) : _tr(arabic, english);
    };
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("chatMessageSheet"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);
    auto *copy = new QPushButton(QStringLiteral("⧉  ") + say("نسخ النص", "Copy text"), content);
    copy->setObjectName(QStringLiteral("chatCopyText"));
    copy->setFlat(true);
    column->addWidget(copy);
    QPushButton *remove = nullptr;
    if (actions.offerDelete) {
        remove = new QPushButton(QStringLiteral("🗑  ") + say("حذف الرسالة", "Delete message"), content);
        remove->setObjectName(QStringLiteral("chatDeleteMessage"));
        remove->setFlat(true);
        remove->setStyleSheet(QStringLiteral("color: #F44336;"));
        column->addWidget(remove);
    }
    SheetOptions options;
    options.fitContent = true;
    SheetOverlay *sheet = SheetOverlay::open(from, content, options);
    QObject::connect(copy, &QPushButton::clicked, sheet, [sheet, actions] {
        if (!actions.content.isEmpty()) {
            FileOpener::instance().copyText(actions.content);
            if (actions.onCopied)
                actions.onCopied();
        }
        sheet->close();
    });
    if (remove)
        QObject::connect(remove, &QPushButton::clicked, sheet, [sheet, actions] {
            sheet->close();
            if (actions.onDelete)
                actions.onDelete();
        });
}

} // namespace orlumo
