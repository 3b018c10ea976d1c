#pragma once

#include <QToolButton>

namespace orlumo {

class LanguageService;

// The title bar's translate button: its tooltip names the language it switches to.
class SimpleLanguageToggle : public QToolButton {
    Q_OBJECT
public:
    explicit SimpleLanguageToggle(LanguageService &service, QWidget *parent = nullptr);

    // A title bar of its own colour sets the icon's; otherwise it follows the look's text colour.
    void setIconColor(const QColor &color);

private:
    LanguageService &_service;
};

} // namespace orlumo
