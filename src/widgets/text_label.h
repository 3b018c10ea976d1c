#pragma once

#include <QLabel>

namespace orlumo {

// The application's label: its text is always shown as it is. A plain QLabel guesses HTML, so a company,
// worker or task named "<img src=/path>" would load a local file and "<b>" would change the look; names
// come from users, files and the server.
class TextLabel : public QLabel {
    Q_OBJECT
public:
    explicit TextLabel(QWidget *parent = nullptr);
    explicit TextLabel(const QString &text, QWidget *parent = nullptr);
};

// A tool tip that shows text as it is (tool tips guess HTML like labels do).
void setPlainToolTip(QWidget *widget, const QString &text);

} // namespace orlumo
