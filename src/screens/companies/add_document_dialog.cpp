/*
 * Builds a dialog for one worker document and passes the result to a callback as a value map. The
 * constructor lays out two text fields, an expiry box and two buttons; a click on the box leads
 * through the event filter to the date picker, whose answer lands in _expiry and is shown by
 * showExpiry. Confirming reads the fields and _expiry, closes the dialog and only then calls the
 * callback, at most once.
 */
#include "screens/companies/add_document_dialog.h"

#include "models/company_entries.h"
#include "screens/companies/company_editor_parts.h"
#include "utils/app_theme.h"
#include "utils/display_date.h"
#include "utils/text.h"
#include "widgets/card_keys.h"
#include "widgets/companies/company_icons.h"
#include "widgets/custom_text_field.h"
#include "widgets/flexible_date_picker_dialog.h"
#include "widgets/text_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

AddDocumentDialog::AddDocumentDialog(QWidget *anyWidgetInWindow, std::function<void(kovra::Value::Map)> onDocumentAdded)
    : DialogOverlay(anyWidgetInWindow, _tr("إضافة وثيقة جديدة", "Add New Document")),
      _onDocumentAdded(std::move(onDocumentAdded))
{
    setObjectName(QStringLiteral("addDocumentDialog"));
    body()->setSpacing(16);
    _name = new CustomTextField(_tr("اسم الوثيقة", "Document Name"), Icon::Info);
    _name->setObjectName(QStringLiteral("documentNameField"));
    setFieldIcon(_name, CompanyIcon::Document);
    _number = new CustomTextField(_tr("رقم الوثيقة", "Document Number"), Icon::Info);
    _number->setObjectName(QStringLiteral("documentNumberField"));
    setFieldIcon(_number, CompanyIcon::Numbers);
    body()->addWidget(_name);
    body()->addWidget(_number);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("documentExpiryBox"));
    box->setCursor(Qt::PointingHandCursor);
    box->setMinimumHeight(48);
    box->setStyleSheet(QStringLiteral("QFrame#documentExpiryBox { border: 1px solid %1; border-radius: 8px; }")
                           .arg(AppTheme::forPalette(palette()).dark ? QStringLiteral("rgba(255,255,255,60)")
                                                                     : QStringLiteral("#BDBDBD")));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto *icon = new CompanyIconView(CompanyIcon::Calendar, 20, box);
    icon->setColor(AppTheme::successGreen);
    row->addWidget(icon);
    _dateText = new TextLabel(box);
    _dateText->setObjectName(QStringLiteral("documentExpiryText"));
    // The words let the mouse through to the box, because the event filter reacts only to events
    // whose target is the box itself.
    _dateText->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(_dateText, 1);
    box->installEventFilter(this);
    makeKeyboardCard(box, [this] { pickExpiry(); });
    _dateBox = box;
    body()->addWidget(box);
    // Comes after both _dateText and _dateBox are set, since showExpiry writes to the two of them.
    showExpiry();

    auto *cancel = addButton(_tr("إلغاء", "Cancel"), QStringLiteral("addDocumentCancel"), QStringLiteral("text"));
    auto *ok = addButton(_tr("إضافة", "Add"), QStringLiteral("addDocumentConfirm"));
    ok->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none; }")
                          .arg(AppTheme::successGreen.name()));
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(ok, &QPushButton::clicked, this, &AddDocumentDialog::add);
    ok->setDefault(true); // Enter in a field adds
}

void AddDocumentDialog::showExpiry()
{
    // Without a date the prompt stands in its place. The accessible name is copied from the label,
    // so the label has to be set first.
    _dateText->setText(_expiry ? displayDate(*_expiry) : _tr("تاريخ الانتهاء (اختياري)", "Expiry Date (Optional)"));
    _dateBox->setAccessibleName(_dateText->text());
}

void AddDocumentDialog::pickExpiry()
{
    // The picker may answer after this dialog is gone, so its callback holds a guarded pointer and
    // not a bare this.
    QPointer<AddDocumentDialog> self(this);
    showFlexibleDatePicker(this, DateTile::firstDate(), _expiry, DateTile::lastDate(),
                           [self](std::optional<QDate> picked) {
                               if (!self || !picked)
                                   return;
                               // Reached only with a real date; an empty answer leaves the earlier
                               // choice in place.
                               self->_expiry = picked;
                               self->showExpiry();
                           });
}

bool AddDocumentDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _dateBox && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        pickExpiry();
        return true;
    }
    return DialogOverlay::eventFilter(watched, event);
}

void AddDocumentDialog::add()
{
    // A name made only of spaces counts as empty.
    if (_name->text().trimmed().isEmpty())
        return;
    const kovra::Value::Map document = entries::workerDocument(_name->text(), _number->text(), _expiry);
    // The callback is moved out of the member before close(), so a second call of add() finds
    // nothing to run. From here on only the locals document and handOver are used, so the last
    // step does not depend on the dialog's members after closing.
    auto handOver = std::exchange(_onDocumentAdded, nullptr);
    close();
    if (handOver)
        handOver(document);
}

} // namespace orlumo
