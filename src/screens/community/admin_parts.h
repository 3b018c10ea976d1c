#pragma once
// The building blocks the community administration pages share: cards, counters, chips, avatars,
// the list states, the category tick list and the dialogs. Every text they show is plain text: names,
// e-mails, reasons and category names come from users and the server.

#include "models/forum_category.h"

#include <QColor>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace orlumo {

class DialogOverlay;

namespace admin {

inline const QColor kGreen{0x4C, 0xAF, 0x50};
inline const QColor kRed{0xF4, 0x43, 0x36};
inline const QColor kOrange{0xFF, 0x98, 0x00};
inline const QColor kBlue{0x1E, 0x88, 0xE5};
inline const QColor kPurple{0x7E, 0x57, 0xC2};
inline const QColor kGrey{0x9E, 0x9E, 0x9E};

// A rounded card in the look's surface colour with its outline.
QFrame *card(QWidget *parent, const QString &name = QString());
// A plain-text label; bold and scaled where asked, in color when it is valid.
QLabel *label(const QString &text, QWidget *parent, qreal scale = 1.0, bool bold = false,
              const QColor &color = QColor());
// A note's leading glyph, which reads from the page's side: "ℹ " would otherwise turn an Arabic note's
// line to the left.
QString noteGlyph(const QString &glyph);
// A one-line plain-text label cut with an ellipsis where it does not fit; the whole text (up to a
// sane length) is its tool tip. For names and addresses, which people choose and may make any length.
QLabel *elided(const QString &text, QWidget *parent, qreal scale = 1.0, bool bold = false,
               const QColor &color = QColor());
// A wrapping plain-text label.
QLabel *wrapped(const QString &text, QWidget *parent, qreal scale = 1.0, bool bold = false,
                const QColor &color = QColor());
// A round badge holding text (a letter or a glyph) on background.
QLabel *avatar(const QString &text, const QColor &foreground, const QColor &background, QWidget *parent, int size = 40);
// A small rounded chip.
QLabel *chip(const QString &text, const QColor &foreground, const QColor &background, QWidget *parent);
// The counter tile: glyph in color, the value in bold in color, the label in a muted colour.
QWidget *statItem(const QString &glyph, const QString &label, const QString &value, const QColor &color,
                  QWidget *parent);
// The tinted pill of a user card: glyph, the value in bold and the label, all in color.
QWidget *activityBadge(const QString &glyph, const QString &value, const QString &label, const QColor &color,
                       QWidget *parent);
// The "⋮" button that opens a card's menu.
QToolButton *menuButton(const QString &name, QWidget *parent);
// A flat button with the given text colour, for header actions.
QPushButton *button(const QString &text, const QString &name, const QColor &fill, QWidget *parent);

// The list states: a ring with a line, an error with "Retry" (runs retry), an empty page.
QWidget *loadingState(const QString &line, QWidget *parent);
QWidget *errorState(const QString &error, std::function<void()> retry, QWidget *parent);
QWidget *emptyState(const QString &glyph, const QString &line, const QString &hint, QWidget *parent);

// One tick row per category, in a bordered box height units high. ticked says whether a row starts
// ticked; toggled hears every change.
QWidget *categoryTicks(const std::vector<std::shared_ptr<ForumCategory>> &categories, int height,
                       std::function<bool(const ForumCategory &)> ticked,
                       std::function<void(const ForumCategory &, bool)> toggled, QWidget *parent);

// A dialog over from's window, not yet open. With dismissible false a press beside it or Escape does
// not close it, and with a widthShare it is that share of the window wide.
DialogOverlay *dialog(QWidget *from, const QString &title, bool dismissible = true, qreal widthShare = 0);
// A filled button of the dialog in fill, with a visible focus mark; never a default button.
QPushButton *dialogButton(DialogOverlay *dialog, const QString &text, const QString &name, const QColor &fill);
// Gives a dialog's flat button a visible focus mark and takes away its default.
void showFocus(QPushButton *button);
// Text fields in within (within itself included) start their lines on the page's reading side, whatever
// the first letter typed.
void alignFields(QWidget *within);
// The first enabled text field in within (within itself included), or null.
QWidget *firstField(QWidget *within);

// A question with "Cancel" / "إلغاء" and a confirm button in fill: the confirm button closes it and runs
// onYes; any other way out runs nothing. extra (a field, a note) goes beneath the question. The focus
// opens on extra's first field, else on "Cancel"; never on the confirm button.
DialogOverlay *confirm(QWidget *from, const QString &title, const QString &question, const QString &confirmText,
                       const QString &confirmName, const QColor &fill, std::function<void()> onYes,
                       QWidget *extra = nullptr);
// As confirm(), but its confirm button leaves the dialog open: onYes gets the dialog and the button and
// closes the dialog once its request has gone through (sending() and failedIn() say the rest).
DialogOverlay *confirmThenSend(QWidget *from, const QString &title, const QString &question, const QString &confirmText,
                               const QString &confirmName, const QColor &fill,
                               std::function<void(DialogOverlay *, QPushButton *)> onYes, QWidget *extra = nullptr);
// confirm() awaited: true on its confirm button, false once the dialog has gone any other way, so that a
// cancelled question ends its action instead of leaving it waiting for ever. dialogName names the dialog.
QCoro::Task<bool> confirmed(QPointer<QWidget> from, QString title, QString question, QString confirmText,
                            QString confirmName, QColor fill, QWidget *extra = nullptr, QString dialogName = {});
// The dialog is still on screen (not closed by "Cancel" or a press beside it).
bool stillOpen(const QPointer<DialogOverlay> &dialog);
// A dialog whose request is under way: with on, its confirm button takes no second press, what was typed
// or ticked stays as it is, and a line says it waits (the panel's child with the property "adminBusy",
// else one made here); "Cancel" stays. With on false all of it is given back for another try.
void sending(DialogOverlay *dialog, QPushButton *confirm, bool on);
// A failure said inside the dialog, in red beneath what was typed, which stays for another try.
void failedIn(DialogOverlay *dialog, const QString &text);
// content in a vertical scroll area without a frame.
QScrollArea *scrolling(QWidget *content, QWidget *parent);

// A short floating message on background over from's window, for ms.
void say(QWidget *from, const QString &text, const QColor &background, qint64 ms = 4000);

} // namespace admin
} // namespace orlumo
