/*
 * A tool button that passes its clicks to the language service and takes its words back from it:
 * the click itself changes no text here, the languageChanged signal does.
 */
#include "widgets/simple_language_toggle.h"

#include "services/app/language_service.h"
#include "widgets/icons.h"

namespace orlumo {

SimpleLanguageToggle::SimpleLanguageToggle(LanguageService &service, QWidget *parent)
    : QToolButton(parent), _service(service)
{
    setObjectName(QStringLiteral("languageToggle"));
    setIcon(makeIcon(Icon::Translate));
    setIconSize(QSize(22, 22));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    auto sync = [this] {
        setToolTip(_service.isArabic() ? QStringLiteral("English") : QStringLiteral("العربية"));
        setAccessibleName(_service.isArabic() ? QStringLiteral("تغيير اللغة إلى الإنجليزية")
                                              : QStringLiteral("Change the language to Arabic"));
    };
    // Run once by hand, as the signal only reports later changes and the button would start
    // without a tooltip or accessible name.
    sync();
    connect(&_service, &LanguageService::languageChanged, this, sync);
    connect(this, &QToolButton::clicked, &_service, &LanguageService::toggleLanguage);
}

void SimpleLanguageToggle::setIconColor(const QColor &color)
{
    setIcon(makeIcon(Icon::Translate, color));
}

} // namespace orlumo
