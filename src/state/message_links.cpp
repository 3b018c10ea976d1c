#include "state/message_links.h"

#include <QRegularExpression>

namespace orlumo {

namespace {

// Web addresses with their scheme, words starting "www." and e-mail addresses, letter case ignored.
// "Blank" and "word character" mean what they mean in the answers' original pattern: any Unicode
// space, and ASCII letters, digits and underscore.
const QRegularExpression &linkPattern()
{
    static const QString blank = QStringLiteral(
        "\\s\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
    static const QRegularExpression pattern(
        QStringLiteral("(https?://[^%1]+)|(www\\.[^%1]+)|([a-zA-Z0-9._-]+@[a-zA-Z0-9._-]+\\.[A-Za-z0-9_]+)").arg(blank),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

std::vector<MessageSpan> messageSpans(const QString &message)
{
    std::vector<MessageSpan> spans;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = linkPattern().globalMatch(message);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() > from)
            spans.push_back({message.mid(from, match.capturedStart() - from), false, {}});
        const QString text = match.captured(0);
        QString target = text;
        if (text.startsWith(QLatin1String("www.")))
            target = QStringLiteral("https://") + text;
        else if (match.capturedStart(3) >= 0)
            target = QStringLiteral("mailto:") + text;
        spans.push_back({text, true, target});
        from = match.capturedEnd();
    }
    if (from < message.size())
        spans.push_back({message.mid(from), false, {}});
    return spans;
}

QUrl openableLink(const QString &target)
{
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return url;
    if (scheme == QLatin1String("mailto") && !url.path().isEmpty())
        return url;
    return {};
}

} // namespace orlumo
