#pragma once
// Pieces the backup pages share: their floating messages, the busy dialog, the confirmation, tinted
// cards, text lines, headed cards, bullet lists and filled buttons.

#include "widgets/dialog_overlay.h"
#include "widgets/icons.h"
#include "widgets/snack_message.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QFrame>
#include <QString>

#include <functional>
#include <initializer_list>
#include <utility>

class QAbstractScrollArea;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace orlumo {

class Clock;
class CustomTitleBar;
class TextLabel;

namespace backup_page {

inline const QColor kBlue(0x21, 0x96, 0xF3);
inline const QColor kOrange(0xFF, 0x98, 0x00);
inline const QColor kGrey(0x9E, 0x9E, 0x9E);

void success(QWidget *where, const QString &text, qint64 ms = 4000);
void failure(QWidget *where, const QString &text, SnackOptions o = {});
void warning(QWidget *where, const QString &text);
// Something to know, neither good nor bad news.
void note(QWidget *where, const QString &text);

// A progress ring and one line over the window; only the work that opened it closes it, unless it
// offers a cancel button.
class BusyDialog final : public DialogOverlay {
public:
    BusyDialog(QWidget *anyWidgetInWindow, const QString &text);
    // After ms on clock a "Cancel" button appears; pressing it closes the dialog and runs onCancel.
    void offerCancelAfter(Clock &clock, qint64 ms, std::function<void()> onCancel);
    // For work that goes on by itself: a button with label, and Escape or a press beside the dialog,
    // close it at once and run onLeave; the work is not stopped.
    void allowLeaving(const QString &label, std::function<void()> onLeave);

protected:
    void dismiss() override;

private:
    std::function<void()> _onLeave;
    bool _leavable = false;
};

// Asks yes or no with the confirming button in red; the cancel button speaks the interface language.
QCoro::Task<bool> confirm(QWidget *where, QString title, QString message, QString confirmLabel);

// The information card's light green, or its dark-look tint.
class TintedCard final : public QFrame {
public:
    TintedCard(const QColor &border, bool filled, QWidget *parent) : QFrame(parent), _border(border), _filled(filled) {}

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor _border;
    bool _filled;
};

TextLabel *line(const QString &text, QWidget *parent, bool bold = false, qreal scale = 1.0);
// The layout of card under a head of a coloured icon and a bold title.
QVBoxLayout *headedCard(QWidget *card, Icon icon, const QColor &color, const QString &title);
// The column inside a plain card of these pages: the pages' card margins and the given spacing.
QVBoxLayout *cardColumn(QWidget *card, int spacing);
// One "• " line a pair of Arabic and English texts.
void addBullets(QVBoxLayout *column, QWidget *parent,
                std::initializer_list<std::pair<const char *, const char *>> texts);
QPushButton *filledButton(const QString &name, const QString &text, const QColor &color, QWidget *parent);

// The frame of a backup page: its title bar over a body that shows either a centred progress ring
// (index 0) or the scrolled content (index 1).
struct PageFrame {
    CustomTitleBar *titleBar;
    QStackedWidget *body;
    QScrollArea *scroll;
};
PageFrame buildPageFrame(QWidget *page, const QString &ringName, const QString &scrollName);
// A centred column at most 760 wide in a new holder; the column's layout.
QVBoxLayout *newPageColumn(QWidget **holder, QWidget **column);
// Puts holder in place of the scroll's old content, keeping the scroll position, and shows it.
void showPageContent(const PageFrame &frame, QWidget *holder);

// Pull to refresh: scrolling further up while the page is at its top runs reload.
class PullToReload final : public QObject {
public:
    // Pulling this far (wheel units: 120 a notch) reloads.
    static constexpr int kDistance = 240;
    PullToReload(QAbstractScrollArea *area, std::function<void()> reload);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractScrollArea *_area;
    std::function<void()> _reload;
    int _pull = 0;
};

} // namespace backup_page
} // namespace orlumo
