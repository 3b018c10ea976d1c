#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace orlumo {

class ThemeProvider;

// The title bar's round pill: an amber sun in the dark look (the way to the light one),
// a grey moon in the light look. A press toggles the look; the change fades over 200 ms.
class ThemeSwitcher : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeSwitcher(ThemeProvider &provider, int iconSize = 24, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void sync(bool animate);

    ThemeProvider &_provider;
    int _iconSize;
    qreal _darkness; // 0 the light look, 1 the dark one; in between while fading
    QVariantAnimation *_fade;
};

} // namespace orlumo
