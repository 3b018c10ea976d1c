/*
 * Lets the user type a date or choose it from day, month and year boxes, with _model holding the
 * state for both. Each input is passed to the model, and refresh() copies the model back into the
 * field, the error line and the boxes. confirm() emits chosen and closes only when the model
 * yields a date. showFlexibleDatePicker() joins chosen and closed into one callback, and
 * pickFlexibleDate() makes that awaitable in a coroutine.
 */
#include "widgets/flexible_date_picker_dialog.h"

#include "utils/app_context.h"
#include "utils/app_theme.h"
#include "utils/async_steps.h"
#include "utils/text.h"
#include "widgets/companies/company_icons.h"
#include "widgets/custom_text_field.h"
#include "widgets/date_picker_look.h"
#include "widgets/text_label.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include <memory>

namespace orlumo {

using namespace flexible_date;

namespace {

// Drops what a typed date cannot hold, from typing and pasting alike.
class DateInputFilter final : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the input instead of refusing it, so the answer is Acceptable in every case.
    // QLineEdit also withholds returnPressed while its validator is not satisfied, and Enter must
    // work here even on an unfinished date.
    State validate(QString &input, int &pos) const override
    {
        const QString kept = filterInput(input);
        if (kept.size() != input.size()) {
            // The cursor moves back by the number of characters dropped before it: with two
            // dropped ahead of position 5 it lands on 3. This must be worked out before input is
            // replaced.
            pos -= int(input.left(pos).size() - filterInput(input.left(pos)).size());
            input = kept;
        }
        return Acceptable;
    }
};

QString tr2(bool arabic, const char *ar, const char *en)
{
    return QString::fromUtf8(arabic ? ar : en);
}

// Rebuilds a box from the model without its signals firing. Each value is stored as item data, so
// the handlers read numbers and not the displayed text. A shown value missing from the list gives
// index -1, which becomes 0, the first entry.
void fill(QComboBox *box, const QList<int> &values, int shown, const std::function<QString(int)> &text)
{
    const QSignalBlocker block(box);
    box->clear();
    for (int v : values)
        box->addItem(text(v), v);
    box->setCurrentIndex(qMax(0, values.indexOf(shown)));
}

} // namespace

FlexibleDatePickerDialog::FlexibleDatePickerDialog(QWidget *anyWidgetInWindow, const QDate &first,
                                                   const std::optional<QDate> &initial, const QDate &last)
    : DialogOverlay(anyWidgetInWindow, QString()),
      _model(first, initial, last, AppContext::current().clock().now().date()),
      _arabic(currentLanguageCode().startsWith(QLatin1String("ar")))
{
    setObjectName(QStringLiteral("flexibleDatePicker"));
    // The base is built with an empty title because _arabic is not set until after it.
    titleLabel()->setText(datePickerTitle(_arabic));

    _field = new CustomTextField(tr2(_arabic, "أدخل التاريخ: يوم/شهر/سنة", "Enter date: DD/MM/YYYY"), Icon::Info);
    _field->setObjectName(QStringLiteral("datePickerField"));
    _field->lineEdit()->setObjectName(QStringLiteral("datePickerText"));
    _field->lineEdit()->setValidator(new DateInputFilter(_field));
    setFieldIcon(_field, CompanyIcon::CalendarEdit);
    body()->addWidget(_field);
    // textEdited reports only the user's edits, not setText(), so the rewriting in refresh() does
    // not come back here as typing.
    connect(_field->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &t) { _model.setText(t); });
    // Enter reads what was typed (moving the selectors and rewriting the text); Enter on a date that
    // has been read already, the one the dialog opened on included, confirms it.
    connect(_field->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        const std::optional<QDate> shown = _model.currentDate();
        if (_model.error() == PickerError::None && shown && _field->text() == flexible_date::formatDate(*shown))
            confirm();
        else
            applyManualInput();
    });

    _error = new TextLabel;
    _error->setObjectName(QStringLiteral("datePickerError"));
    _error->setWordWrap(true);
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::errorRed.name()));
    body()->addWidget(_error);

    _selectors = new QWidget;
    _grid = new QGridLayout(_selectors);
    _grid->setContentsMargins(0, 4, 0, 0);
    _grid->setHorizontalSpacing(10);
    _grid->setVerticalSpacing(8);
    // Builds one caption above its box and appends the pair to _cells. The three calls below fix
    // the order that arrangeSelectors() indexes: 0 day, 1 month, 2 year.
    auto cell = [this](const QString &label, const QString &name) {
        auto *w = new QWidget(_selectors);
        auto *v = new QVBoxLayout(w);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        auto *caption = new TextLabel(label, w);
        caption->setObjectName(name + QStringLiteral("Label"));
        QFont f = caption->font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        caption->setFont(f);
        auto *box = new QComboBox(w);
        box->setObjectName(name);
        // The width follows a minimum of three characters and not the longest month name, so the
        // boxes can shrink in a narrow window.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(3);
        v->addWidget(caption);
        v->addWidget(box);
        _cells.append(w);
        return box;
    };
    _day = cell(tr2(_arabic, "اليوم", "Day"), QStringLiteral("datePickerDay"));
    _month = cell(tr2(_arabic, "الشهر", "Month"), QStringLiteral("datePickerMonth"));
    _year = cell(tr2(_arabic, "السنة", "Year"), QStringLiteral("datePickerYear"));
    body()->addWidget(_selectors);
    // activated comes only from the user's choice, not from refilling. The item data is read
    // first, because refresh() clears the boxes and builds them again.
    connect(_day, &QComboBox::activated, this, [this](int i) {
        _model.selectDay(_day->itemData(i).toInt());
        refresh();
    });
    connect(_month, &QComboBox::activated, this, [this](int i) {
        _model.selectMonth(_month->itemData(i).toInt());
        refresh();
    });
    connect(_year, &QComboBox::activated, this, [this](int i) {
        _model.selectYear(_year->itemData(i).toInt());
        refresh();
    });

    auto *range = new TextLabel(tr2(_arabic, "النطاق: ", "Range: ") + QString::number(first.year()) +
                                QStringLiteral(" — ") + QString::number(last.year()));
    range->setObjectName(QStringLiteral("datePickerRange"));
    range->setAlignment(Qt::AlignLeading | Qt::AlignVCenter); // right in Arabic, left in English
    body()->addWidget(range);

    const auto [cancel, ok] =
        addDatePickerButtons(this, _arabic, QStringLiteral("datePickerCancel"), QStringLiteral("datePickerConfirm"));
    // Closing without chosen is how a cancel is told: the result stays empty.
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(ok, &QPushButton::clicked, this, &FlexibleDatePickerDialog::confirm);

    // The field is filled from the model before the first refresh(); the dialog is not visible
    // yet, so no layout is forced here.
    _field->setText(_model.text());
    refresh();
}

void FlexibleDatePickerDialog::applyManualInput()
{
    _model.setText(_field->text());
    _model.applyManualInput();
    refresh();
}

// The field's text goes to the model first, so a date typed but not yet applied counts. Without a
// valid date the dialog stays open and shows the error. chosen must come before close(), since the
// listener on closed hands over whatever date has been stored by then.
void FlexibleDatePickerDialog::confirm()
{
    _model.setText(_field->text());
    const std::optional<QDate> date = _model.confirm();
    if (!date) {
        refresh();
        return;
    }
    emit chosen(*date);
    close();
}

void FlexibleDatePickerDialog::refresh()
{
    // Setting the text moves the cursor to the end, so the field is left alone when it already
    // matches.
    if (_field->text() != _model.text())
        _field->setText(_model.text());
    switch (_model.error()) {
    case PickerError::None:
        _error->clear();
        break;
    case PickerError::InvalidText:
        _error->setText(
            tr2(_arabic, "تاريخ غير صالح — تحقق من اليوم والشهر والسنة", "Invalid date — check day, month, and year"));
        break;
    case PickerError::OutOfRange:
        _error->setText(tr2(_arabic, "التاريخ خارج النطاق المسموح", "Date is outside the allowed range"));
        break;
    }
    _error->setVisible(_model.error() != PickerError::None);
    fill(_day, _model.days(), _model.shownDay(), [](int d) { return QString::number(d); });
    const bool arabic = _arabic;
    fill(_month, _model.months(), _model.shownMonth(),
         [arabic](int m) { return QString::number(m) + QStringLiteral(" - ") + monthName(m, arabic); });
    fill(_year, _model.years(), _model.shownYear(), [](int y) { return QString::number(y); });
    // Showing or hiding the error line changes the height the card needs, so an open dialog is
    // measured again at once.
    if (isVisible())
        layoutPanel(rect());
}

void FlexibleDatePickerDialog::arrangeSelectors(bool wide)
{
    // layoutPanel() calls this every time, and the grid is rebuilt only when the mode really
    // changes.
    if (_wide == int(wide))
        return;
    _wide = int(wide);
    for (QWidget *w : _cells)
        _grid->removeWidget(w);
    // A grid layout keeps its column stretches after its widgets are removed; without the reset,
    // column 0 would keep the narrow mode's stretch in the wide one.
    for (int c = 0; c < 3; ++c)
        _grid->setColumnStretch(c, 0);
    if (wide) {
        _grid->addWidget(_cells[0], 0, 0);
        _grid->addWidget(_cells[1], 0, 1);
        _grid->addWidget(_cells[2], 0, 2);
        _grid->setColumnStretch(1, 1); // the month takes the rest
    } else {
        // When narrow, the month spans the whole first row and the day and year share the second
        // in equal halves.
        _grid->addWidget(_cells[1], 0, 0, 1, 2);
        _grid->addWidget(_cells[0], 1, 0);
        _grid->addWidget(_cells[2], 1, 1);
        _grid->setColumnStretch(0, 1);
        _grid->setColumnStretch(1, 1);
    }
}

// Below 520 the selectors take two rows and the card is at most 420 wide. An area of 1000 gives
// 560, 530 gives 498, 500 gives 420 and 400 gives 368; 300 would give 268 and is raised to 280.
void FlexibleDatePickerDialog::layoutPanel(const QRect &area)
{
    const bool wide = area.width() >= 520;
    arrangeSelectors(wide);
    const int maxWidth = wide ? 560 : 420;
    const int width = qMax(280, qMin(maxWidth, area.width() - 32));
    // Moved cells or a changed error line leave the layout's cached sizes stale, so it is brought
    // up to date before it is measured.
    panel()->layout()->activate();
    int height = panel()->layout()->hasHeightForWidth() ? panel()->layout()->heightForWidth(width)
                                                        : panel()->sizeHint().height();
    // The cap comes last and wins over the minimum height, which keeps at least 12 pixels free
    // above and below the card.
    height = qMin(qMax(height, panel()->minimumSizeHint().height()), area.height() - 24);
    panel()->setGeometry(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width,
                         height);
}

// Opens the picker and returns it at once. The date from chosen is stored in a shared optional
// until closed arrives, so onResult gets the date after a confirm and an empty optional after any
// other close.
FlexibleDatePickerDialog *showFlexibleDatePicker(QWidget *anyWidgetInWindow, const QDate &first,
                                                 const std::optional<QDate> &initial, const QDate &last,
                                                 std::function<void(std::optional<QDate>)> onResult)
{
    auto *dialog = new FlexibleDatePickerDialog(anyWidgetInWindow, first, initial, last);
    auto answer = std::make_shared<std::function<void(std::optional<QDate>)>>(std::move(onResult));
    auto chosen = std::make_shared<std::optional<QDate>>();
    QObject::connect(dialog, &FlexibleDatePickerDialog::chosen, dialog, [chosen](const QDate &d) { *chosen = d; });
    // closed() comes once, however the dialog ends; the window going first deletes the dialog unheard.
    QObject::connect(dialog, &ModalOverlay::closed, dialog, [answer, chosen] {
        if (auto fn = std::exchange(*answer, nullptr))
            fn(*chosen);
    });
    dialog->open();
    // The field is found by the object name the constructor gives it; renaming it there means
    // changing it here, as the result is used without a check.
    dialog->findChild<QLineEdit *>(QStringLiteral("datePickerText"))->setFocus();
    return dialog;
}

// The dates are taken by value because the coroutine suspends while the dialog is open. They live
// in its frame, so the lambda may capture them by reference.
QCoro::Task<std::optional<QDate>> pickFlexibleDate(QWidget *anyWidgetInWindow, QDate first,
                                                   std::optional<QDate> initial, QDate last)
{
    CallbackAwaiter<std::optional<QDate>> picking{
        [&](auto done) { showFlexibleDatePicker(anyWidgetInWindow, first, initial, last, std::move(done)); }};
    const std::optional<QDate> picked = co_await picking;
    co_return picked;
}

} // namespace orlumo
