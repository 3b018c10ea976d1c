#include "utils/text.h"

namespace orlumo {

namespace {
QString &languageCode()
{
    static QString code = QStringLiteral("ar");
    return code;
}
} // namespace

QString currentLanguageCode()
{
    return languageCode();
}

void setCurrentLanguageCode(const QString &code)
{
    if (languageCode() == code)
        return;
    languageCode() = code;
    emit LanguageSignal::instance().changed();
}

LanguageSignal &LanguageSignal::instance()
{
    static LanguageSignal signal;
    return signal;
}

void followLanguage(QObject *owner, std::function<void()> apply)
{
    apply();
    QObject::connect(&LanguageSignal::instance(), &LanguageSignal::changed, owner, std::move(apply));
}

} // namespace orlumo
