/*
 * Splits a multipart body into its parts by searching the bytes for the boundary named in the
 * content type. parseMultipart gets that boundary through headerParameter and stores part header
 * names in lower case, which the exact match in BodyPart::header relies on. The result is all or
 * nothing: a malformed or cut-off part discards those already read.
 */
#include "multipart.h"

namespace stand_in {

QByteArray BodyPart::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName)
            return value;
    }
    return {};
}

QByteArray headerParameter(const QByteArray &value, const QByteArray &name)
{
    const QList<QByteArray> pieces = value.split(';');
    // Starts at 1 because the first piece is the main value: in form-data; name="file" the
    // parameter name gives file, without its quotes.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray piece = pieces[i].trimmed();
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0 || piece.left(eq).trimmed().toLower() != name.toLower())
            continue;
        QByteArray v = piece.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

std::optional<QList<BodyPart>> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty())
        return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    // Text before the first delimiter is skipped.
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0)
        return std::nullopt;
    QList<BodyPart> parts;
    for (;;) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return parts; // the closing delimiter
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
        // A part without headers starts with the blank line at once.
        const bool noHeaders = body.mid(pos, 2) == "\r\n";
        if (headersEnd < 0 && !noHeaders)
            return std::nullopt;
        BodyPart part;
        const qsizetype contentStart = noHeaders ? pos + 2 : headersEnd + 4;
        if (!noHeaders) {
            // Splitting at the line feed leaves a carriage return, which trimmed() removes. Lines
            // without a name before the colon are dropped.
            for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    part.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
            }
        }
        // The line break before a delimiter belongs to the delimiter, so it is not part of the
        // content.
        const qsizetype next = body.indexOf("\r\n" + delimiter, contentStart);
        if (next < 0)
            return std::nullopt;
        part.body = body.mid(contentStart, next - contentStart);
        parts.append(part);
        // Steps over that line break to the delimiter itself, whose length the loop's top adds.
        // With boundary x, "--x\r\n\r\nhi\r\n--x--" has its content at 7, next at 9 and pos at 11,
        // then 14, where "--" ends it.
        pos = next + 2;
    }
}

} // namespace stand_in
