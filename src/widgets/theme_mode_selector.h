#pragma once

#include "services/app/theme_provider.h"

#include <QComboBox>

namespace orlumo {

// The settings screen's drop-down of the three looks, at most 140 pixels wide.
class ThemeModeSelector : public QComboBox {
    Q_OBJECT
public:
    explicit ThemeModeSelector(ThemeProvider &provider, QWidget *parent = nullptr);

    // The entry shown: system while following the desktop, else dark or light.
    ThemeMode shownMode() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void sync();
    void retranslate();
    void handleSelection(int index);

    ThemeProvider &_provider;
};

} // namespace orlumo
