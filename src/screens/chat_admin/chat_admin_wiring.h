#pragma once

class QWidget;

namespace orlumo {

// Pushes the chat administration page above the dashboard, as the settings screen pushes its pages;
// the chat rooms page's administrator button calls it.
void openChatAdminPanel(QWidget *from);

} // namespace orlumo
