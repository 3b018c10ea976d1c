/*
 * Cuts a message into plain and link spans for display, and separately turns a link's text into an
 * address that may be opened. For opening, normalizeChatUrl supplies a missing scheme and
 * openableChatLink parses and filters the result.
 */
#include "state/chat_links.h"

#include <QRegularExpression>

namespace orlumo {

std::vector<MessageSpan> chatMessageSpans(const QString &content)
{
    static const QRegularExpression pattern(QStringLiteral("(https?://[^\\s]+|www\\.[^\\s]+)"));
    std::vector<MessageSpan> spans;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(content);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > from)
            spans.push_back({content.mid(from, match.capturedStart() - from), false, {}});
        spans.push_back({match.captured(0), true, match.captured(0)});
        from = match.capturedEnd();
    }
    if (from < content.size())
        spans.push_back({content.mid(from), false, {}});
    return spans;
}

QString normalizeChatUrl(const QString &link)
{
    const QString trimmed = link.trimmed();
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://")))
        return trimmed;
    return QStringLiteral("https://") + trimmed;
}

QUrl openableChatLink(const QString &link)
{
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(normalizeChatUrl(link), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return {};
    return url;
}

} // namespace orlumo
