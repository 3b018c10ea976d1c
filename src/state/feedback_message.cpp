/*
 * Composes a feedback message and packs it into a chat link. feedbackBody writes a head from the
 * type label, the version and the known user details, then the person's text. feedbackChatLink
 * percent-encodes that body and appends it to the base address, which SupportContact takes from
 * the settings.
 */
#include "state/feedback_message.h"

#include "models/user.h"
#include "utils/settings_store.h"
#include "utils/text.h"

namespace orlumo {

QString feedbackTypeLabel(FeedbackType type)
{
    switch (type) {
    case FeedbackType::suggestion:
        return _tr("اقتراح تطوير", "Feature suggestion");
    case FeedbackType::complaint:
        return _tr("شكوى", "Complaint");
    case FeedbackType::bug:
        return _tr("خلل في التطبيق", "App bug");
    }
    return {};
}

SupportContact SupportContact::fromSettings(const SettingsStore &settings)
{
    SupportContact contact;
    // A missing setting and a blank one both end as an empty string. For the link base below that
    // makes feedbackChatLink return an invalid address.
    contact.phone = settings.getString(QString::fromLatin1(phoneKey)).value_or(QString()).trimmed();
    contact.chatLinkBase = settings.getString(QString::fromLatin1(chatLinkKey)).value_or(QString()).trimmed();
    return contact;
}

QString feedbackBody(FeedbackType type, const QString &versionText, const std::optional<User> &user,
                     const QString &message)
{
    // The part of the application title before " - ".
    const QString appName = _tr("تطبيق أورلومو", "Orlumo App");
    // In English an App bug report without a version starts "[App bug] Orlumo App v?".
    QString body = QLatin1Char('[') + feedbackTypeLabel(type) + QStringLiteral("] ") + appName + QStringLiteral(" v") +
                   (versionText.isEmpty() ? QStringLiteral("?") : versionText) + QLatin1Char('\n');
    if (user && !user->name.isEmpty())
        body += _tr("مستخدم", "User") + QStringLiteral(": ") + user->name + QLatin1Char('\n');
    if (user && !user->email.isEmpty())
        body += _tr("البريد الإلكتروني", "Email") + QStringLiteral(": ") + user->email + QLatin1Char('\n');
    body += QStringLiteral("---\n");
    body += message.trimmed() + QLatin1Char('\n');
    return body;
}

QByteArray encodeUriComponent(const QString &text)
{
    // toPercentEncoding keeps letters, digits and - . _ ~ of itself.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()"));
}

QUrl feedbackChatLink(const QString &chatLinkBase, const QString &body)
{
    const QUrl base(chatLinkBase, QUrl::StrictMode);
    // A base with its own query would swallow "?text=" into that query, and one with a fragment
    // would carry the text behind the '#'.
    if (!base.isValid() || base.scheme() != QLatin1String("https") || base.host().isEmpty() || base.hasQuery() ||
        base.hasFragment() || !base.userInfo().isEmpty())
        return {};
    // Both parts are encoded already, so they are joined as bytes. An '&' in the body stays %26
    // and does not begin a second parameter.
    return QUrl::fromEncoded(base.toEncoded() + QByteArrayLiteral("?text=") + encodeUriComponent(body),
                             QUrl::StrictMode);
}

} // namespace orlumo
