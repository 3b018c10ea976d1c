#pragma once
// The small pieces both tutorial panels build their cards and dialogs from.

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace orlumo {

class Tutorial;
class TutorialService;

// Starts the service's reloads in the order given, all at once (none waits for another), and completes
// when every one has; each reports its own failure.
using TutorialReload = QCoro::Task<> (TutorialService::*)();
QCoro::Task<> reloadTogether(TutorialService &service, std::vector<TutorialReload> reloads);

// A scrolling column of cards; column receives its layout.
QScrollArea *scrollingColumn(QWidget *parent, QVBoxLayout *&column);
// Empties layout, the widgets of its rows included (deleting a row's layout leaves its widgets behind).
void clearColumn(QLayout *layout);
// A card's column of rows inside frame.
QVBoxLayout *cardColumn(QFrame *frame);
// A tutorial's card column: the title beside status, then the description cut after two lines.
QVBoxLayout *tutorialCardColumn(QFrame *frame, const Tutorial &tutorial, QLabel *status);
// A card's title: bold, wrapped.
QLabel *cardTitle(const QString &text, QWidget *parent);
// A small rounded label: glyph and text in color on a faint background of the same colour.
QLabel *statChip(const QString &glyph, const QString &text, const QColor &color, QWidget *parent);
// White text on color: a tutorial's status.
QLabel *statusTag(const QString &text, const QColor &color, QWidget *parent);
// A card's frame, outlined in border (the look's outline when invalid).
QFrame *panelCard(QWidget *parent, const QColor &border = QColor());
// The key of a tutorial's card: the same while what the card shows is the same, so a reload that
// changed nothing keeps the card (and its measured height, and with it the reader's place); a new
// language or look makes it anew.
QString tutorialCardKey(const Tutorial &tutorial);
// Newest first, or oldest first (those waiting longest) when asked.
void orderByAge(std::vector<std::shared_ptr<Tutorial>> &list, bool oldestFirst);
// A card button; filled with color when one is given.
QPushButton *cardButton(const QString &text, const QString &objectName, QWidget *parent,
                        const QColor &color = QColor());

// Asks for a reason over the window: a field of up to three lines, "إلغاء" / "Cancel" and "إرسال" /
// "Submit". The trimmed text when it is not empty; nothing when cancelled, dismissed or blank.
QCoro::Task<std::optional<QString>> askReason(QWidget *anyWidgetInWindow, QString title, QString hint);

namespace panel_colors {
inline const QColor green{0x4C, 0xAF, 0x50};
inline const QColor red{0xF4, 0x43, 0x36};
inline const QColor orange{0xFF, 0x98, 0x00};
inline const QColor blue{0x21, 0x96, 0xF3};
inline const QColor amber{0xFF, 0xB3, 0x00};
inline const QColor purple{0x9C, 0x27, 0xB0};
inline const QColor grey{0x9E, 0x9E, 0x9E};
} // namespace panel_colors

} // namespace orlumo
