/*
 * Supplies the shared look of cards, link-like buttons and section headings. The card function
 * only paints, taking its colours from the card's palette on each call, while the two makers build
 * widgets owned by the given parent. The buttons restyle themselves when the look changes; the
 * heading's bar keeps one fixed colour.
 */
#include "widgets/home/home_controls.h"

#include "utils/app_theme.h"
#include "utils/premium_design.h"
#include "widgets/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace orlumo {

namespace {

// Follows the look: the accent colour is read again whenever the palette changes.
class TextButton : public QPushButton {
public:
    explicit TextButton(QWidget *parent) : QPushButton(parent) { restyle(); }

protected:
    void changeEvent(QEvent *event) override
    {
        // The base class handles the change first, then the style sheet is rebuilt from the new
        // colours.
        QPushButton::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            restyle();
    }

private:
    void restyle()
    {
        // The application's look: the button's own palette carries the colour set below.
        const AppTheme &theme = AppTheme::active();
        const QString sheet = QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                             " font-weight: bold; padding: 4px 8px; }"
                                             "QPushButton:hover { text-decoration: underline; }"
                                             "QPushButton:disabled { color: %2; }")
                                  .arg(theme.dark ? AppTheme::readableOn(theme.secondary, theme.cardBehindText()).name()
                                                  : theme.primary.name(),
                                       theme.secondaryText.name());
        // Setting a style sheet can itself cause a palette change and lead back here, so an
        // unchanged sheet is not set again; this ends the loop.
        if (styleSheet() != sheet)
            setStyleSheet(sheet);
    }
};

} // namespace

// Opens its own painter on the card, so it must be called from the card's paint event with no
// other painter active on it. The translucent flag matters only in the light look, where it lowers
// the white to an alpha of 200 out of 255.
void paintHomeCard(QWidget *card, qreal radius, bool translucent)
{
    const AppTheme &theme = AppTheme::forPalette(card->palette());
    QPainter p(card);
    p.setRenderHint(QPainter::Antialiasing);
    BoxDecoration d;
    if (theme.dark) {
        d = PremiumDesign::glassBox(radius);
        d.shadowBlur = 0;
    } else {
        d.color = translucent ? QColor(255, 255, 255, 200) : Qt::white;
        d.borderColor = QColor(0xE0, 0xE4, 0xDE);
        d.borderWidth = 1;
        d.borderRadius = radius;
    }
    // Drawn one pixel inside the card's edges, which leaves room for the outline.
    d.paint(p, QRectF(card->rect()).adjusted(1, 1, -1, -1));
}

QPushButton *makeHomeTextButton(QWidget *parent, const QString &objectName)
{
    auto *b = new TextButton(parent);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Sets label to a new, empty text label owned by the returned widget. The caller fills in the text
// and must not use the pointer after the heading is deleted.
QWidget *makeSectionHeading(QWidget *parent, QLabel *&label, const QString &objectName)
{
    auto *w = new QWidget(parent);
    w->setObjectName(objectName);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto *bar = new QWidget(w);
    bar->setFixedSize(4, 20);
    bar->setStyleSheet(QStringLiteral("background-color: #009688; border-radius: 2px;"));
    row->addWidget(bar);
    label = new TextLabel(w);
    QFont f = label->font();
    f.setBold(true);
    // Scaled from the label's own font, so a 10 point font becomes 11.5 points.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    label->setFont(f);
    row->addWidget(label, 1);
    return w;
}

} // namespace orlumo
