/*
 * Makes typed or outside text usable as a single file or folder name by swapping characters one
 * for one, with safePathComponent() adding the stricter Windows rules.
 */
#include "utils/file_names.h"

namespace orlumo {

QString sanitizeFileName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar ch : name) {
        const bool separator = ch == QLatin1Char('/') || ch == QLatin1Char('\\');
        out += separator || ch.category() == QChar::Other_Control ? QLatin1Char('_') : ch;
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("_");
    return out;
}

namespace {

bool isWindowsDeviceName(const QString &component)
{
    // Windows takes "CON.txt" and "nul .log" as the device too.
    QString base = component.section(QLatin1Char('.'), 0, 0);
    // "nul .log" leaves "nul " with its blank after the cut at the dot; without this it would not
    // match the list.
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                      QStringLiteral("NUL")};
    if (plain.contains(base))
        return true;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar last = base.at(3);
        // Windows also counts the superscript digits one, two and three as port numbers.
        return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == QChar(0x00B9) ||
               last == QChar(0x00B2) || last == QChar(0x00B3);
    }
    return false;
}

} // namespace

QString safePathComponent(const QString &text)
{
    QString out = text;
    for (QChar &ch : out)
        if (QStringView(u"<>:\"/\\|?*").contains(ch) || ch.category() == QChar::Other_Control)
            ch = u'_';
    // Walks back from the end and stops at the first other character: "a. ." becomes "a___", while
    // the dot in "a.b" stays.
    for (qsizetype i = out.size() - 1; i >= 0 && (out.at(i) == u'.' || out.at(i).isSpace()); --i)
        out[i] = u'_';
    // Tested on the replaced text, so "CON.txt" becomes "_CON.txt", while "CON." is already "CON_"
    // and needs no prefix.
    if (isWindowsDeviceName(out))
        out.prepend(u'_');
    return out;
}

} // namespace orlumo
