/*
 * Strips direction controls from a name, then wraps what is left in one isolate pair.
 */
#include "utils/shown_name.h"

namespace orlumo {

namespace {

bool isDirectionControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString withoutDirectionControls(const QString &name)
{
    QString out;
    for (const QChar c : name)
        if (!isDirectionControl(c.unicode()))
            out.append(c);
    return out.size() == name.size() ? name : out;
}

QString shownName(const QString &name)
{
    if (name.isEmpty())
        return name;
    // Stripping first matters: a U+2069 left in the name could close this isolate early.
    return QChar(0x2068) + withoutDirectionControls(name) + QChar(0x2069);
}

} // namespace orlumo
