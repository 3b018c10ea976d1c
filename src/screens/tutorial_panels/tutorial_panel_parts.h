#pragma once
// The small pieces both tutorial panels build their cards and dialogs from.

#include <QColor>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace orlumo {

// A small rounded label: glyph and text in color on a faint background of the same colour.
QLabel *statChip(const QString &glyph, const QString &text, const QColor &color, QWidget *parent);
// White text on color: a tutorial's status.
QLabel *statusTag(const QString &text, const QColor &color, QWidget *parent);
// A card's frame, outlined in border (the look's outline when invalid).
QFrame *panelCard(QWidget *parent, const QColor &border = QColor());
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
