#pragma once
// One look for the settings screen and the screens opened from it, in light and dark: cards,
// tappable rows, switch rows, section headers, the logout button, the overview figures and the
// profile header. The operations keep no state.

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QAbstractButton;
class QPushButton;

namespace orlumo {

class TextLabel;

// A card-like row that runs its action when tapped; without one it ignores taps but looks the same.
class SettingsMenuTile : public QFrame {
    Q_OBJECT
public:
    SettingsMenuTile(QWidget *parent = nullptr) : QFrame(parent) {}
    std::function<void()> onTap;
    TextLabel *title = nullptr;
    TextLabel *subtitle = nullptr;
    TextLabel *badge = nullptr;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

namespace SettingsUi {

QColor tileBorder(bool dark);
// The card look as a style sheet for objectName.
QString tileDecoration(bool dark, const QString &objectName);
QFrame *contentCard(QWidget *child, bool dark, int padding = 16);
QColor sectionLabelColor(bool dark);
QWidget *sectionHeader(const QString &glyph, const QColor &color, bool dark, const QString &title);
SettingsMenuTile *menuTile(const QString &glyph, const QColor &color, bool dark, std::function<void()> onTap,
                           const QString &subtitle, const QString &title, const QString &badge = {},
                           bool isDestructive = false);
// The switch is the card's child named "switch"; without an action it is disabled.
QFrame *switchTile(const QString &glyph, const QColor &color, bool dark, std::function<void(bool)> onChange,
                   const QString &subtitle, const QString &title, bool value);
QPushButton *logoutButton(const QString &label, std::function<void()> onPress);
QWidget *overviewStat(const QString &label, const QString &value);
QString overviewCardDecoration(const QString &objectName);
QFrame *profileHeader(const QString &email, bool dark, const QString &name, const QString &photoUrl);

// The switch inside a switchTile.
QAbstractButton *switchOf(QWidget *tile);

} // namespace SettingsUi

} // namespace orlumo
