#include "utils/text.h"

namespace orlumo {

namespace {
QString &languageCode()
{
    static QString code = QStringLiteral("ar");
    return code;
}
} // namespace

QString currentLanguageCode() { return languageCode(); }
void setCurrentLanguageCode(const QString &code) { languageCode() = code; }

} // namespace orlumo
