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

} // namespace orlumo
