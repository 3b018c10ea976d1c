#pragma once
// Pieces the chat pages share: their floating messages, opening a message's link, and the message sheet.

#include <QString>

#include <functional>

class QWidget;

namespace orlumo {

// Red, as the chat pages show every outcome; plain for the copy confirmation.
void showChatNotice(QWidget *from, const QString &text, bool plain = false);

// Opens an http or https link in the browser; says so when it is no web address or cannot be opened.
// arabicOnly: the private page's texts.
void openChatLink(QWidget *from, const QString &link, bool arabicOnly);

// The whole text of a message too long for its bubble, in a read-only box over the page.
void showWholeMessage(QWidget *from, const QString &text, bool arabicOnly);

struct MessageSheetActions {
    QString content;
    bool offerDelete = false;
    bool arabicOnly = false;
    std::function<void()> onCopied; // after the text went to the clipboard
    std::function<void()> onDelete;
};
// "Copy text" and, when offered, "Delete message", from the bottom of the window.
void showMessageSheet(QWidget *from, const MessageSheetActions &actions);

} // namespace orlumo
