/*
 * Builds a form for creating a chat room or editing an existing one, and returns its values
 * through a callback. Whether _room holds a value decides the mode throughout: which controls
 * exist, where the member limit comes from and which checks run. The constructor creates and fills
 * the controls, form() reads them into a plain RoomForm, and submit() checks that form, closes the
 * dialog and only then passes it on.
 */
#include "screens/chat_admin/chat_room_dialog.h"

#include "services/chat/chat_service.h"
#include "utils/app_theme.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace orlumo {

namespace {

// One slider step stands for ten places, so a slider value of 25 means 250. The range, the label
// and form() must all use the same factor.
constexpr int kPlacesStep = 10;

// The height is three text lines plus 18 pixels for frame and margins. Tab moves to the next
// field, where a plain text edit would otherwise insert a tab character.
QPlainTextEdit *threeLines(const QString &hint, const QString &name, QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(hint);
    edit->setTabChangesFocus(true);
    edit->setFixedHeight(QFontMetrics(edit->font()).lineSpacing() * 3 + 18);
    return edit;
}

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new TextLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// The title reads room in the base initializer, which runs before _room moves the value out; the
// body must therefore use _room and not the parameter.
ChatRoomDialog::ChatRoomDialog(QWidget *anyWidgetInWindow, std::optional<ChatRoom> room)
    : DialogOverlay(anyWidgetInWindow, room ? QStringLiteral("تعديل الغرفة") : QStringLiteral("إنشاء غرفة جديدة")),
      _room(std::move(room))
{
    setObjectName(QStringLiteral("chatRoomDialog"));
    panel()->setLayoutDirection(Qt::RightToLeft);
    auto *content = new QWidget;
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 8, 0);

    v->addWidget(fieldLabel(QStringLiteral("اسم الغرفة *"), content));
    _name = new QLineEdit(content);
    _name->setObjectName(QStringLiteral("chatRoomName"));
    _name->setPlaceholderText(QStringLiteral("مثال: غرفة النقاش العام"));
    v->addWidget(_name);
    v->addWidget(fieldLabel(QStringLiteral("الوصف"), content));
    _description = threeLines(QStringLiteral("وصف مختصر للغرفة"), QStringLiteral("chatRoomDescription"), content);
    v->addWidget(_description);
    v->addWidget(fieldLabel(QStringLiteral("القوانين"), content));
    _rules = threeLines(QStringLiteral("قوانين الغرفة"), QStringLiteral("chatRoomRules"), content);
    v->addWidget(_rules);

    const bool editing = _room.has_value();
    // The test for editing comes first because _room may only be dereferenced when it holds a
    // value.
    const bool privateRoom = editing && _room->roomType == QLatin1String("private");
    if (!editing) {
        v->addWidget(fieldLabel(QStringLiteral("نوع الغرفة"), content));
        _type = new QComboBox(content);
        _type->setObjectName(QStringLiteral("chatRoomType"));
        _type->addItem(QStringLiteral("عامة"), QStringLiteral("public"));
        _type->addItem(QStringLiteral("خاصة"), QStringLiteral("private"));
        // Connected after the items are added: the first addItem moves the index from -1 to 0 and
        // emits the signal, and setRoomType() would then use _passwordRow while it is still null.
        connect(_type, &QComboBox::currentIndexChanged, this, [this] { setRoomType(_type->currentData().toString()); });
        v->addWidget(_type);
    } else if (privateRoom) {
        _changePassword = new QCheckBox(QStringLiteral("تغيير كلمة المرور"), content);
        _changePassword->setObjectName(QStringLiteral("chatRoomChangePassword"));
        // Unticking empties the field, so a password typed and then given up does not stay in the
        // form.
        connect(_changePassword, &QCheckBox::toggled, this, [this](bool on) {
            if (!on)
                _password->clear();
            _passwordRow->setVisible(on);
        });
        v->addWidget(_changePassword);
    }
    // Made in every mode, even for a public room where nothing shows it, because form() reads
    // _password without a null check.
    _passwordRow = new QWidget(content);
    auto *p = new QVBoxLayout(_passwordRow);
    p->setContentsMargins(0, 0, 0, 0);
    p->addWidget(
        fieldLabel(editing ? QStringLiteral("كلمة المرور الجديدة *") : QStringLiteral("كلمة المرور *"), _passwordRow));
    auto *passwordLine = new QHBoxLayout;
    _password = new QLineEdit(_passwordRow);
    _password->setObjectName(QStringLiteral("chatRoomPassword"));
    _password->setEchoMode(QLineEdit::Password);
    _password->setPlaceholderText(editing ? QStringLiteral("أدخل كلمة المرور الجديدة")
                                          : QStringLiteral("كلمة مرور الدخول للغرفة"));
    _eye = new QToolButton(_passwordRow);
    _eye->setObjectName(QStringLiteral("chatRoomPasswordEye"));
    _eye->setText(QStringLiteral("👁"));
    _eye->setCheckable(true);
    _eye->setAutoRaise(true);
    connect(_eye, &QToolButton::toggled, this,
            [this](bool shown) { _password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
    passwordLine->addWidget(_password, 1);
    passwordLine->addWidget(_eye);
    p->addLayout(passwordLine);
    v->addWidget(_passwordRow);
    // Hidden at first in both modes: a new room starts as public, and an edited private room
    // starts with the change box unticked.
    _passwordRow->hide();

    _maximumLabel = fieldLabel(QString(), content);
    _maximumLabel->setObjectName(QStringLiteral("chatRoomMaximumLabel"));
    v->addWidget(_maximumLabel);
    _maximum = new QSlider(Qt::Horizontal, content);
    _maximum->setObjectName(QStringLiteral("chatRoomMaximum"));
    // The limits are divided into steps of ten. The range has to be set before the value, since a
    // slider clamps its value to its range; the starting value of 10 then stands for 100 places.
    _maximum->setRange(int(ChatService::kFewestRoomPlaces / kPlacesStep),
                       int(ChatService::kMostRoomPlaces / kPlacesStep));
    _maximum->setValue(10);
    connect(_maximum, &QSlider::valueChanged, this, &ChatRoomDialog::updateMaximumLabel);
    if (editing) {
        // The update request carries no limit: the room keeps the one it was made with.
        _maximum->hide();
        auto *note = fieldLabel(QStringLiteral("يُحدَّد عند إنشاء الغرفة ولا يمكن تغييره هنا"), content);
        note->setObjectName(QStringLiteral("chatRoomMaximumNote"));
        setTextColor(note, AppTheme::active().secondaryText);
        v->addWidget(note);
    } else {
        v->addWidget(_maximum);
    }

    v->addWidget(fieldLabel(QStringLiteral("الأيقونة"), content));
    _icon = new QComboBox(content);
    _icon->setObjectName(QStringLiteral("chatRoomIconChoice"));
    // The glyph and label are only what the user sees; the name goes in as item data, and that is
    // what form() returns.
    for (const chat_admin::RoomIconChoice &choice : chat_admin::roomIconChoices())
        _icon->addItem(choice.glyph + QLatin1Char(' ') + choice.label, choice.name);
    v->addWidget(_icon);

    if (editing) {
        _name->setText(_room->roomName);
        _description->setPlainText(_room->description.value_or(QString()));
        _rules->setPlainText(_room->rules.value_or(QString()));
        // The stored icon is normalized first so that it can match an item's data. A name that
        // findData() does not find gives -1, which leaves the box without a selection and form()
        // with an empty icon.
        _icon->setCurrentIndex(_icon->findData(chat_admin::normalizeRoomIcon(_room->icon)));
    }
    // Called by hand because the slider got its value before the signal was connected, and in
    // editing its hidden slider is not moved at all.
    updateMaximumLabel();

    auto *scroll = new QScrollArea(panel());
    scroll->setObjectName(QStringLiteral("chatRoomDialogScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    content->setAutoFillBackground(false);
    content->setObjectName(QStringLiteral("chatRoomDialogContent"));
    content->setStyleSheet(QStringLiteral("QWidget#chatRoomDialogContent{background:transparent;}"));
    // The scroll area takes ownership of content, which was created without a parent.
    scroll->setWidget(content);
    // Short content gets its full height and taller content stops at 420 and scrolls: a hint of
    // 300 gives 300, one of 600 gives 420.
    scroll->setMinimumHeight(qMin(content->sizeHint().height(), 420));
    body()->addWidget(scroll);

    QPushButton *cancel = addButton(QStringLiteral("إلغاء"), QStringLiteral("chatRoomCancel"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &ModalOverlay::close);
    QPushButton *ok =
        addButton(editing ? QStringLiteral("حفظ") : QStringLiteral("إنشاء"), QStringLiteral("chatRoomSubmit"));
    connect(ok, &QPushButton::clicked, this, &ChatRoomDialog::submit);
}

// Changes only the visibility; a password already typed stays in the field when the type is
// switched.
void ChatRoomDialog::setRoomType(const QString &type)
{
    _passwordRow->setVisible(type == QLatin1String("private"));
}

// An existing room shows its stored limit exactly, even one that is no multiple of ten. A new room
// shows the slider's value times ten, so 12 reads as 120.
void ChatRoomDialog::updateMaximumLabel()
{
    const qint64 places = _room ? _room->maxActiveParticipants : qint64(_maximum->value()) * kPlacesStep;
    _maximumLabel->setText(QStringLiteral("الحد الأقصى: %1 مستخدم").arg(places));
}

// Collects the controls without checking them. The type box exists only for a new room, so an
// edited one passes on its stored type, and its stored limit too. Without the change-password box,
// changePassword is false.
chat_admin::RoomForm ChatRoomDialog::form() const
{
    chat_admin::RoomForm f;
    f.name = _name->text();
    f.description = _description->toPlainText();
    f.rules = _rules->toPlainText();
    if (_type)
        f.roomType = _type->currentData().toString();
    else if (_room)
        f.roomType = _room->roomType;
    f.password = _password->text();
    f.changePassword = _changePassword && _changePassword->isChecked();
    f.maxActiveParticipants = _room ? _room->maxActiveParticipants : qint64(_maximum->value()) * kPlacesStep;
    f.icon = _icon->currentData().toString();
    return f;
}

// An empty problem text means the form passed. Editing also tells the check whether the room is
// private.
void ChatRoomDialog::submit()
{
    const chat_admin::RoomForm f = form();
    const QString problem =
        _room ? chat_admin::editProblem(f, _room->roomType == QLatin1String("private")) : chat_admin::createProblem(f);
    if (!problem.isEmpty()) {
        showSnackMessage(this, problem, true);
        return;
    }
    // The callback is copied and the form is a local, so nothing after close() touches the
    // dialog's members, even if closing leads to its destruction.
    const auto send = onSubmit;
    close();
    if (send)
        send(f);
}

} // namespace orlumo
