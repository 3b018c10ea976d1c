#pragma once
// The feedback message: its types, the ready text handed to the support chat, and the chat link
// that carries it.

#include <QString>
#include <QUrl>

#include <optional>

namespace orlumo {

class SettingsStore;
struct User;

enum class FeedbackType { suggestion, complaint, bug };

// The type's label in the current language.
QString feedbackTypeLabel(FeedbackType type);

// The support contact of this installation: settings written at installation, none built in.
struct SupportContact {
    static constexpr const char *phoneKey = "support_phone_number";
    static constexpr const char *chatLinkKey = "support_chat_link";

    QString phone;        // as shown to the user
    QString chatLinkBase; // a click-to-chat address ending in the support number

    static SupportContact fromSettings(const SettingsStore &settings);
};

// The message, each line ending in a line feed: "[type] app vVERSION", the user's name and e-mail
// when known, "---", then the trimmed text. versionText empty shows "?".
QString feedbackBody(FeedbackType type, const QString &versionText, const std::optional<User> &user,
                     const QString &message);

// The whole body percent-encoded: everything but ASCII letters, digits and - _ . ! ~ * ' ( ).
QByteArray encodeUriComponent(const QString &text);

// chatLinkBase followed by "?text=" and the encoded body; invalid unless the base is an https address
// without a query or fragment of its own.
QUrl feedbackChatLink(const QString &chatLinkBase, const QString &body);

} // namespace orlumo
