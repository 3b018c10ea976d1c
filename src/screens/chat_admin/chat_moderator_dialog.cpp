/*
 * Runs one dialog in two shapes, decided by whether a moderator was passed in. When adding, an
 * editable box takes a person and setPeople fills it later; when editing, the person is fixed text
 * and that box stays null, so the methods that use it test for this first. Both shapes share the
 * room box, where 0 stands for all rooms. submit reads the two choices, closes the dialog and then
 * passes them to onSubmit.
 */
#include "screens/chat_admin/chat_moderator_dialog.h"

#include "state/chat_display.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"
#include "widgets/text_style.h"

#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlumo {

// The title tests the parameter before it is moved into _moderator, because the base class is
// initialised first. The body must therefore use the member; the parameter has been moved from by
// then.
ChatModeratorDialog::ChatModeratorDialog(QWidget *anyWidgetInWindow, const QList<ChatRoom> &rooms,
                                         std::optional<ChatModerator> moderator)
    : DialogOverlay(anyWidgetInWindow,
                    moderator ? QStringLiteral("تعديل صلاحيات المشرف") : QStringLiteral("إضافة مشرف جديد")),
      _moderator(std::move(moderator))
{
    setObjectName(QStringLiteral("chatModeratorDialog"));
    panel()->setLayoutDirection(Qt::RightToLeft);
    if (_moderator) {
        auto *name = new TextLabel(QStringLiteral("المشرف: ") +
                                       isolatedName(_moderator->userName.value_or(QStringLiteral("غير معروف"))),
                                   panel());
        name->setWordWrap(true);
        styleText(name, 1.0, true);
        body()->addWidget(name);
        auto *id = new TextLabel(QStringLiteral("ID: ") + _moderator->userId, panel());
        id->setWordWrap(true);
        body()->addWidget(id);
        auto *line = new QFrame(panel());
        line->setFrameShape(QFrame::HLine);
        body()->addWidget(line);
    } else {
        auto *label = new TextLabel(QStringLiteral("المستخدم *"), panel());
        body()->addWidget(label);
        // Picked by name or email: nobody has to know a user id.
        _person = new QComboBox(panel());
        _person->setObjectName(QStringLiteral("chatModeratorPerson"));
        _person->setEditable(true);
        // Pressing Enter on free text must not add it to the list, since such an entry would carry
        // no user id.
        _person->setInsertPolicy(QComboBox::NoInsert);
        _person->lineEdit()->setObjectName(QStringLiteral("chatModeratorUserId"));
        _person->lineEdit()->setPlaceholderText(QStringLiteral("اكتب اسم الشخص أو بريده ثم اختره"));
        _person->setCurrentIndex(-1);
        // The completer works on the box's own model, so people added later by setPeople are
        // offered without building a new one. Matching anywhere in the text lets a surname or part
        // of an email find its entry.
        auto *completer = new QCompleter(_person->model(), _person);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        completer->setFilterMode(Qt::MatchContains);
        completer->setCompletionMode(QCompleter::PopupCompletion);
        _person->setCompleter(completer);
        body()->addWidget(_person);
        _peopleNote = new QLabel(QStringLiteral("جاري تحميل قائمة المستخدمين..."), panel());
        _peopleNote->setObjectName(QStringLiteral("chatModeratorPeopleNote"));
        _peopleNote->setForegroundRole(QPalette::PlaceholderText);
        body()->addWidget(_peopleNote);
    }
    body()->addWidget(new TextLabel(QStringLiteral("الغرفة"), panel()));
    _room = new QComboBox(panel());
    _room->setObjectName(QStringLiteral("chatModeratorRoom"));
    _room->setPlaceholderText(QStringLiteral("اختر غرفة أو اترك فارغاً لجميع الغرف"));
    // The data is a qint64 like the room ids below, so findData and chosenRoom treat this entry as
    // they do the others.
    _room->addItem(QStringLiteral("جميع الغرف"), qint64(0));
    for (const ChatRoom &room : rooms)
        _room->addItem(room.roomName, room.id);
    // A room that is not among the loaded ones shows nothing chosen.
    _room->setCurrentIndex(_moderator ? _room->findData(_moderator->roomId) : -1);
    body()->addWidget(_room);

    QPushButton *cancel =
        addButton(QStringLiteral("إلغاء"), QStringLiteral("chatModeratorCancel"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &ModalOverlay::close);
    QPushButton *ok =
        addButton(_moderator ? QStringLiteral("حفظ") : QStringLiteral("إضافة"), QStringLiteral("chatModeratorSubmit"));
    connect(ok, &QPushButton::clicked, this, &ChatModeratorDialog::submit);
}

void ChatModeratorDialog::setPeople(const QList<Person> &people)
{
    // When editing there is no person box and no note, so a list that arrives is ignored.
    if (!_person)
        return;
    // Kept beside the box because its entries join name and email in one text, while chosenUserId
    // also compares each alone.
    _people = people;
    // Read before clear(), which empties the edit line as well.
    const QString typed = _person->currentText();
    _person->clear();
    for (const Person &p : people) {
        const QString shown = p.email.isEmpty() ? p.name : p.name + QStringLiteral(" — ") + p.email;
        _person->addItem(shown, p.id);
    }
    // Adding to an empty box can select the first person and put that name in the edit line.
    // Dropping the selection clears the line again, so the typed text has to be restored after
    // this, not before.
    _person->setCurrentIndex(-1);
    _person->setEditText(typed);
    _peopleNote->setText(people.isEmpty() ? QStringLiteral("تعذر تحميل قائمة المستخدمين؛ يمكنك كتابة معرف المستخدم")
                                          : QStringLiteral("%1 مستخدم").arg(people.size()));
}

// Goes by the text in the box and not by its current index, as the text can be edited after a
// pick. An empty result means nothing was entered, and submit refuses it.
QString ChatModeratorDialog::chosenUserId() const
{
    if (_moderator)
        return _moderator->userId;
    const QString typed = _person->currentText().trimmed();
    if (typed.isEmpty())
        return {};
    // MatchFixedString compares the whole text and ignores case. If two people are shown alike,
    // the first one in the list is taken.
    const int shown = _person->findText(typed, Qt::MatchFixedString);
    if (shown >= 0)
        return _person->itemData(shown).toString();
    // Text that is no full entry may still be an id, an email in any case, or a name in exact
    // case. The first person who fits wins, so of two people with the same name the earlier is
    // returned. An empty email cannot match, since typed is not empty here.
    for (const Person &p : _people)
        if (p.id == typed || p.email.compare(typed, Qt::CaseInsensitive) == 0 || p.name == typed)
            return p.id;
    return typed;
}

qint64 ChatModeratorDialog::chosenRoom() const
{
    // For a moderator of room 7 when room 7 is not in the list, the index is -1 and 7 is returned,
    // so saving without a choice keeps the assignment where it was.
    if (_room->currentIndex() < 0)
        return _moderator ? _moderator->roomId : 0;
    return _room->currentData().toLongLong();
}

// Without a user the dialog stays open and only a message is shown. A missing room is no obstacle,
// because chosenRoom has a value for that case.
void ChatModeratorDialog::submit()
{
    const QString userId = chosenUserId();
    if (userId.isEmpty()) {
        showSnackMessage(this, QStringLiteral("الرجاء اختيار المستخدم"), true);
        return;
    }
    const qint64 roomId = chosenRoom();
    // The callback, the id and the room are all locals by now, so nothing after close() reads a
    // member of the dialog.
    const auto send = onSubmit;
    close();
    if (send)
        send(userId, roomId);
}

} // namespace orlumo
