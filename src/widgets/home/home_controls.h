#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace orlumo {

// The home page's card: white with a light outline, or the translucent glass box in the dark look.
void paintHomeCard(QWidget *card, qreal radius, bool translucent = false);

// A button that reads as a link in the look's accent colour, without a filled background.
QPushButton *makeHomeTextButton(QWidget *parent, const QString &objectName);

// A short vertical accent bar, 12 px, then label (made here) in bold.
QWidget *makeSectionHeading(QWidget *parent, QLabel *&label, const QString &objectName);

} // namespace orlumo
