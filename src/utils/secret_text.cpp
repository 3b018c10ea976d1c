/*
 * Cleans free text in three passes, each over the result of the one before: addresses are cut
 * down, then bearer tokens masked, then the values of secret-named fields.
 */
#include "utils/secret_text.h"

#include <QRegularExpression>

namespace orlumo {

namespace {

// A web address runs to the next white space or quote.
const QRegularExpression &urlPattern()
{
    static const QRegularExpression re(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]+)"));
    return re;
}

QString addressWithoutSecrets(const QString &url)
{
    QString out = url;
    const qsizetype cut = out.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0)
        out.truncate(cut);
    // user:password@host
    const qsizetype authority = out.indexOf(QStringLiteral("://")) + 3;
    qsizetype end = out.indexOf(u'/', authority);
    if (end < 0)
        end = out.size();
    // The last @ before the path counts, so a password holding an @ goes whole.
    const qsizetype at = out.lastIndexOf(u'@', end - 1);
    if (at >= authority)
        out.remove(authority, at - authority + 1);
    return out;
}

} // namespace

QString withoutSecrets(const QString &text)
{
    QString out;
    qsizetype last = 0;
    auto it = urlPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        out += addressWithoutSecrets(m.captured());
        last = m.capturedEnd();
    }
    out += text.mid(last);

    static const QRegularExpression bearer(QStringLiteral(R"(\b(Bearer)\s+[^\s"',;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Must run before the field rule, whose value stops at white space: "token: Bearer abc" would
    // become "token: *** abc" there, and abc would stay.
    out.replace(bearer, QStringLiteral("\\1 ***"));
    // token=..., "refresh_token": "...", password: ...
    static const QRegularExpression field(
        QStringLiteral(
            R"(\b([A-Za-z_\-]*(?:token|secret|password|passwd|api_?key)[A-Za-z_\-]*)("?\s*[:=]\s*"?)([^\s"'&,;}]+))"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(field, QStringLiteral("\\1\\2***"));
    return out;
}

} // namespace orlumo
