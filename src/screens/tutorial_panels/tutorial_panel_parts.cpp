/*
 * Builds the widgets that tutorial cards consist of, orders and keys the tutorials behind them,
 * reloads the service's lists and asks for a reason in a dialog. The builders return raw pointers
 * whose ownership lies with the Qt parent passed in. Colours and texts are read from the active
 * look and language at the moment of the call, so a finished widget does not follow a later
 * change. tutorialCardKey() puts both into its key for that reason, and a card made under another
 * look no longer matches.
 */
#include "screens/tutorial_panels/tutorial_panel_parts.h"

#include "services/tutorials/tutorial_service.h"
#include "state/tutorial_detail_rules.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "widgets/clamped_text.h"
#include "widgets/dialog_overlay.h"
#include "widgets/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace orlumo {

// The service is held by reference across the awaits and must outlive the task, while the list of
// reloads is the coroutine's own copy.
QCoro::Task<> reloadTogether(TutorialService &service, std::vector<TutorialReload> reloads)
{
    // The cached lists first: the panel shows them while the server's are on their way.
    if (!service.cacheLoaded) {
        auto loading = service.loadCache();
        co_await std::move(loading);
    }
    // A QCoro task starts running when it is called, so this loop gets every reload under way
    // before the first one is awaited. Awaiting inside the loop would run them one after another.
    std::vector<QCoro::Task<>> running;
    for (TutorialReload reload : reloads)
        running.push_back((service.*reload)());
    for (auto &task : running)
        co_await std::move(task);
}

QScrollArea *scrollingColumn(QWidget *parent, QVBoxLayout *&column)
{
    auto *scroll = new QScrollArea(parent);
    // The content follows the viewport's width, so with the horizontal bar off long texts have to
    // wrap instead of widening the column.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    // The layout is already in place here: QScrollArea does not show content whose layout is added
    // after setWidget().
    scroll->setWidget(content);
    return scroll;
}

// Takes items from the front until none is left, so an empty layout is fine. The layout itself
// survives and can be filled again.
void clearColumn(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide(); // gone from the picture now, deleted once the events in hand are done
            w->deleteLater();
        } else if (QLayout *row = item->layout()) {
            // A row's widgets belong to the surrounding widget, not to the row, so they have to be
            // reached through the row before it is deleted.
            clearColumn(row);
        }
        // takeAt() hands over ownership. For a row the item is the layout itself, emptied by now;
        // for a widget it is only the wrapper, and the widget waits for deleteLater().
        delete item;
    }
}

// Joins the id with a hash of the fields below. Whatever else a card comes to show must be added
// to the list, or a reload that changes only that would leave the key, and so the old card, as it
// was.
QString tutorialCardKey(const Tutorial &t)
{
    // A card is made in the language and look of its day.
    const QString look = currentLanguageCode() + (AppTheme::active().dark ? QStringLiteral(":dark") : QString());
    // The separator keeps neighbouring fields apart: title "ab" with description "c" would
    // otherwise hash like "a" with "bc". The rating counts at one decimal, so a move from 4.21 to
    // 4.24 stays "4.2" and leaves the key alone.
    const QString shown = QStringList{t.title,
                                      t.description,
                                      t.category,
                                      t.authorName,
                                      t.status,
                                      QString::number(shownPages(t).size()),
                                      QString::number(t.viewCount),
                                      QString::number(t.totalRatings),
                                      QString::number(t.averageRating, 'f', 1),
                                      QString::number(t.createdAt.microsecondsSinceEpoch()),
                                      look}
                              .join(QChar(0x1F));
    return t.id + QChar(0x1E) + QString::number(qHash(shown), 16);
}

// Tutorials created at the same moment keep the order they came in, so they do not swap places
// between redraws. The pointers are dereferenced without a test and must not be null.
void orderByAge(std::vector<std::shared_ptr<Tutorial>> &list, bool oldestFirst)
{
    std::stable_sort(list.begin(), list.end(), [oldestFirst](const auto &a, const auto &b) {
        return oldestFirst ? a->createdAt < b->createdAt : a->createdAt > b->createdAt;
    });
}

QVBoxLayout *cardColumn(QFrame *frame)
{
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    return column;
}

// The frame must not have a layout yet, as cardColumn() installs one. The status label moves under
// the frame when its row is added, whatever parent it was made with. The id is left on the frame
// as a property, from which the card's tutorial can be told.
QVBoxLayout *tutorialCardColumn(QFrame *frame, const Tutorial &tutorial, QLabel *status)
{
    frame->setProperty("tutorialId", tutorial.id);
    QVBoxLayout *column = cardColumn(frame);
    auto *head = new QHBoxLayout;
    head->addWidget(cardTitle(tutorial.title, frame), 1);
    head->addWidget(status, 0, Qt::AlignTop);
    column->addLayout(head);
    auto *description = new ClampedText(tutorial.description, 2, frame);
    description->setObjectName(QStringLiteral("cardDescription"));
    column->addWidget(description);
    return column;
}

QLabel *cardTitle(const QString &text, QWidget *parent)
{
    auto *title = new TextLabel(text, parent);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("font-weight:bold;font-size:15px;"));
    return title;
}

// The background is the text colour at alpha 38 of 255, about 15 percent. In the dark look
// lighter(150) raises the brightness by half first: grey 158,158,158 becomes 237,237,237. An empty
// glyph also drops the space after it.
QLabel *statChip(const QString &glyph, const QString &text, const QColor &base, QWidget *parent)
{
    // Deep colours sink into the dark look's background: its chips take a lighter shade.
    const QColor color = AppTheme::active().dark ? base.lighter(150) : base;
    auto *chip = new TextLabel(glyph.isEmpty() ? text : glyph + QLatin1Char(' ') + text, parent);
    chip->setObjectName(QStringLiteral("statChip"));
    chip->setStyleSheet(QStringLiteral("QLabel{color:%1;background:rgba(%2,%3,%4,38);border-radius:8px;"
                                       "padding:2px 8px;font-size:12px;}")
                            .arg(color.name())
                            .arg(color.red())
                            .arg(color.green())
                            .arg(color.blue()));
    return chip;
}

QLabel *statusTag(const QString &text, const QColor &color, QWidget *parent)
{
    auto *tag = new TextLabel(text, parent);
    tag->setObjectName(QStringLiteral("statusTag"));
    tag->setStyleSheet(QStringLiteral("QLabel{color:white;background:%1;border-radius:8px;padding:2px 8px;"
                                      "font-size:12px;font-weight:bold;}")
                           .arg(color.name()));
    return tag;
}

// A valid border colour is drawn 2px wide, the palette's outline 1px. The selector names the
// object because QLabel is a QFrame too: a plain QFrame rule would put the border around the
// labels inside the card.
QFrame *panelCard(QWidget *parent, const QColor &border)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("panelCard"));
    frame->setStyleSheet(QStringLiteral("QFrame#panelCard{border-radius:12px;background:palette(base);"
                                        "border:%1px solid %2;}")
                             .arg(border.isValid() ? 2 : 1)
                             .arg(border.isValid() ? border.name() : QStringLiteral("palette(mid)")));
    return frame;
}

// With a colour the style has its own disabled rule, since the fixed background would otherwise
// make a disabled button look active.
QPushButton *cardButton(const QString &text, const QString &objectName, QWidget *parent, const QColor &color)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    if (color.isValid())
        button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:1px solid %1;"
                                             "border-radius:8px;padding:6px 12px;font-weight:bold;}"
                                             "QPushButton:disabled{background:palette(mid);color:palette(dark);"
                                             "border-color:palette(mid);}")
                                  .arg(color.name()));
    else // outlined, so that only the deciding buttons carry a colour
        button->setStyleSheet(QStringLiteral("QPushButton{background:palette(base);color:palette(text);"
                                             "border:1px solid palette(mid);border-radius:8px;padding:6px 12px;}"
                                             "QPushButton:hover{border-color:palette(highlight);}"));
    return button;
}

// Turns the dialog's signals into one awaited answer. The parameters are taken by value because
// the coroutine goes on using its arguments after the caller has moved on.
QCoro::Task<std::optional<QString>> askReason(QWidget *anyWidgetInWindow, QString title, QString hint)
{
    CallbackAwaiter<std::optional<QString>> asking{[&](auto done) {
        auto *dialog = new DialogOverlay(anyWidgetInWindow, title);
        dialog->setObjectName(QStringLiteral("reasonDialog"));
        auto *field = new QPlainTextEdit;
        field->setObjectName(QStringLiteral("reasonField"));
        field->setPlaceholderText(hint);
        const int lineHeight = field->fontMetrics().lineSpacing();
        // This limits the height, not the text: with a line spacing of 17 the field is 67 pixels
        // high, and longer text scrolls.
        field->setFixedHeight(lineHeight * 3 + 16); // up to three lines
        dialog->body()->addWidget(field);
        auto *cancel =
            dialog->addButton(_tr("إلغاء", "Cancel"), QStringLiteral("reasonCancel"), QStringLiteral("text"));
        auto *submit = dialog->addButton(_tr("إرسال", "Submit"), QStringLiteral("reasonSubmit"));
        // The three handlers share one callback. Whoever answers first swaps it for null, so a
        // later click or dismissal finds nothing to call and the awaiting coroutine is resumed
        // once.
        auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
        // The dialog is closed before the callback is taken. This counts on close() not emitting
        // dismissed on the way, as that handler would then answer with nothing in place of the
        // reason.
        auto finish = [dialog, answer](std::optional<QString> reason) {
            dialog->close();
            if (auto fn = std::exchange(*answer, nullptr))
                fn(std::move(reason));
        };
        QObject::connect(cancel, &QPushButton::clicked, dialog, [finish] { finish(std::nullopt); });
        QObject::connect(submit, &QPushButton::clicked, dialog, [finish, field] {
            const QString reason = field->toPlainText().trimmed();
            finish(reason.isEmpty() ? std::nullopt : std::optional<QString>(reason));
        });
        QObject::connect(dialog, &ModalOverlay::dismissed, dialog, [answer] {
            if (auto fn = std::exchange(*answer, nullptr))
                fn(std::nullopt);
        });
        dialog->open();
        field->setFocus();
    }};
    const std::optional<QString> reason = co_await asking;
    co_return reason;
}

} // namespace orlumo
