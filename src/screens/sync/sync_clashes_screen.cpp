/*
 * Draws the entries of a clash list as cards and draws them all again whenever the list reports a
 * change. The constructor makes the title bar and the column once, and rebuild() empties and
 * refills that column. A card's buttons carry only the entry's id and act through the list, so the
 * cards are never edited in place. The list and the database are held by reference and must
 * outlive the screen.
 */
#include "screens/sync/sync_clashes_screen.h"

#include "services/sync/sync_clash_list.h"
#include "state/save_clashes.h"
#include "utils/text.h"
#include "widgets/custom_title_bar.h"
#include "widgets/page_column.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// Any type other than "company" and "account" is named as a task.
QString recordNoun(const QString &type, bool arabic)
{
    if (type == QLatin1String("company"))
        return arabic ? QStringLiteral("مؤسسة") : QStringLiteral("Institution");
    if (type == QLatin1String("account"))
        return arabic ? QStringLiteral("حساب") : QStringLiteral("Account");
    return arabic ? QStringLiteral("مهمة") : QStringLiteral("Task");
}

QString valueLine(const kovra::Value &value, bool arabic)
{
    // A null value and a value with empty text are told apart: the first reads as removed, the
    // second as empty.
    if (value.isNull())
        return arabic ? QStringLiteral("(محذوف)") : QStringLiteral("(removed)");
    // Text of up to 160 characters is shown whole; 161 or more is cut to 157 plus an ellipsis. The
    // cut comes before the isolating marks are added, so the closing mark is never lost.
    const QString text = clashValueText(value);
    if (text.isEmpty())
        return arabic ? QStringLiteral("(فارغ)") : QStringLiteral("(empty)");
    // Names and values come from people: isolated, so their direction cannot turn the line around.
    return QChar(0x2068) + (text.size() > 160 ? text.left(157) + QStringLiteral("…") : text) + QChar(0x2069);
}

} // namespace

SyncClashesScreen::SyncClashesScreen(SyncClashList &list, DatabaseService &db, QWidget *parent)
    : QWidget(parent), _list(list), _db(db)
{
    setObjectName(QStringLiteral("syncClashesScreen"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _titleBar = new CustomTitleBar(
        _tr("قائمة التعارضات", "Clash list"), true, {}, [this] { closePage(this); }, this);
    page->addWidget(_titleBar);
    _column = addPageColumn(this, page, QMargins(16, 16, 16, 16), 10);
    // With this screen as the context object, the connection ends when the screen is destroyed,
    // even if the list lives on.
    connect(&_list, &SyncClashList::changed, this, [this] { rebuild(); });
    // The signal tells only of later changes, so the first filling is done by hand.
    rebuild();
}

void SyncClashesScreen::rebuild()
{
    // takeAt() gives up the layout item but leaves its widget a child of the column, so both must
    // be disposed of. The widget goes later, not now, because the click that led here may come
    // from a button inside it. The closing stretch has no widget, hence the test.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    QWidget *column = _column->parentWidget();
    const bool arabic = isArabic();
    auto *intro = new TextLabel(
        _tr("قيم حفظتها ولم تبقَ: سبقها إلى الخادم ما حُفظ على جهاز آخر. تبقى هنا %1 يوماً، ويمكن إرجاع أي منها.",
            "Values you saved that did not stand: another device's save reached the server first. They stay here "
            "for %1 days, and any of them can be put back.")
            .arg(SyncClashList::kKeepDays),
        column);
    intro->setWordWrap(true);
    _column->addWidget(intro);
    // A local copy, so the references taken in the loop stay valid whatever happens to the list
    // meanwhile.
    const std::vector<ClashEntry> entries = _list.entries();
    if (entries.empty()) {
        auto *none = new TextLabel(_tr("لا توجد تعارضات", "No clashes"), column);
        none->setObjectName(QStringLiteral("noClashes"));
        _column->addWidget(none);
        _column->addStretch(1);
        return;
    }
    // A long list is shown a page at a time: the newest first.
    constexpr std::size_t kShown = 200;
    // With 250 entries the last 50 get no card; each rebuild counts from the front again, so they
    // move up as earlier entries leave.
    for (std::size_t i = 0; i < entries.size() && i < kShown; ++i) {
        const ClashEntry &entry = entries[i];
        auto *card = new QFrame(column);
        card->setObjectName(QStringLiteral("clashCard"));
        card->setFrameShape(QFrame::StyledPanel);
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(12, 10, 12, 10);
        v->setSpacing(4);
        // The name gets the same isolating marks as in valueLine(), so an Arabic name in an
        // English title cannot shift the colon.
        auto *title = new TextLabel(recordNoun(entry.type, arabic) + QStringLiteral(": ") + QChar(0x2068) +
                                        entry.recordName + QChar(0x2069),
                                    card);
        title->setStyleSheet(QStringLiteral("font-weight:bold;"));
        v->addWidget(title);
        v->addWidget(
            new TextLabel(clashPlaceLabel(entry.type, entry.field, entry.path, entry.entryName, arabic), card));
        // The order of the tests matters: an entry removed here shows that text even if
        // deletedElsewhere is set too. The value is appended in the last case only, since + binds
        // tighter than the conditional operator.
        auto *kept =
            new TextLabel(entry.removedHere ? _tr("عُدّل على جهاز آخر بعد أن أزلته هنا، فبقي",
                                                  "Changed on another device after you removed it here, so it stayed")
                          : entry.deletedElsewhere ? _tr("حُذف على جهاز آخر", "Deleted on another device")
                                                   : _tr("بقيت: ", "Kept: ") + valueLine(entry.kept, arabic),
                          card);
        kept->setWordWrap(true);
        v->addWidget(kept);
        // A removal has no earlier value to show, so entry.replaced is read only when the entry
        // was not removed here.
        auto *went = new TextLabel(entry.removedHere ? _tr("ما لم يبقَ: إزالتك له", "What went: your removal of it")
                                                     : _tr("قيمتك التي لم تبقَ: ", "Your value that went: ") +
                                                           valueLine(entry.replaced, arabic),
                                   card);
        went->setWordWrap(true);
        v->addWidget(went);
        // The date follows the application's language, not the system's locale.
        const QString when =
            QLocale(arabic ? QLocale::Arabic : QLocale::English).toString(entry.at, QLocale::ShortFormat);
        // Only the exact word "this" means this device; anything else is shown as another device.
        auto *where = new TextLabel(when + QStringLiteral(" — ") +
                                        (entry.keptBy == QLatin1String("this")
                                             ? _tr("بقيت قيمة هذا الجهاز", "this device's value was kept")
                                             : _tr("بقيت قيمة جهاز آخر", "another device's value was kept")),
                                    card);
        where->setStyleSheet(QStringLiteral("color:gray;font-size:11px;"));
        v->addWidget(where);
        auto *buttons = new QHBoxLayout;
        auto *putBack = new QPushButton(entry.removedHere ? _tr("إزالته مرة أخرى", "Remove it again")
                                                          : _tr("إرجاع قيمتي", "Put my value back"),
                                        card);
        putBack->setObjectName(QStringLiteral("putBackButton"));
        auto *dismiss = new QPushButton(_tr("إخفاء", "Dismiss"), card);
        dismiss->setObjectName(QStringLiteral("dismissClashButton"));
        buttons->addWidget(putBack);
        buttons->addWidget(dismiss);
        buttons->addStretch(1);
        v->addLayout(buttons);
        // The id is copied because entry refers into the local vector, which is gone by the time a
        // button is clicked.
        const QString id = entry.id;
        // The messages are attached to the screen, not the card: a change signalled during
        // putBack() rebuilds the column and marks the card for deletion.
        connect(putBack, &QPushButton::clicked, this, [this, id] {
            if (_list.putBack(id, _db))
                showSnackMessage(this, _tr("أُرجعت قيمتك وستُرسل مع المزامنة", "Your value is back and will sync"));
            else
                showSnackMessage(this,
                                 _tr("تعذر إرجاع القيمة: لم يعد السجل أو مكانه موجوداً",
                                     "The value could not be put back: the record or its place is gone"),
                                 true);
        });
        // Success shows no message. On failure the text comes from writeFailure(), which is tested
        // first because it may hold nothing.
        connect(dismiss, &QPushButton::clicked, this, [this, id] {
            if (!_list.dismiss(id))
                showSnackMessage(this, _list.writeFailure() ? _list.writeFailure()->message() : QString(), true);
        });
        _column->addWidget(card);
    }
    // Takes up the spare height, so a few cards stay at the top instead of being spread over the
    // page.
    _column->addStretch(1);
}

} // namespace orlumo
