// The company list and the editor driven through their widgets, checked against the store.
#include "editor_fixture.h"
#include "support/shots.h"

#include "models/company_entries.h"
#include "screens/companies/add_edit_company_screen.h"
#include "screens/companies/companies_grid.h"
#include "screens/companies/companies_screen.h"
#include "screens/companies/company_editor_parts.h"
#include "widgets/custom_text_field.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

using namespace orlumo;
using kovra::Value;
using orlumo::test::entry;
using orlumo::test::withoutIds;

namespace {

// Global because a Qt message handler is a plain function and cannot carry state of its own. The
// test that reads it clears it first.
QStringList g_log;
// While installed, it takes the place of the usual handler, so messages are gathered here and not
// printed.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

} // namespace

class EditorScreenTest : public orlumo::test::EditorFixture {};

// Follows one institution the whole way: typed into the cards, saved, compared field by field with
// the store, opened again from the list, changed and saved once more. The steps build on each
// other, which is why the sizes are checked with ASSERT before an index is used.
TEST_F(EditorScreenTest, ACompanyEnteredThroughTheWidgetsIsStoredExactlyThenEdited)
{
    auto *list = openList();
    EXPECT_TRUE(list->shownCompanies().empty());
    click(find<QPushButton>("addCompanyButton"));
    flush();
    ASSERT_TRUE(editor());

    typeOwner("ownerNameField", QStringLiteral("  مؤسسة النخيل  "));
    typeOwner("ownerIdField", "1012345678");
    typeOwner("ownerPhoneField", "0551234567");

    click(find<QPushButton>("loginsSectionAdd"));
    click(find<QPushButton>("loginsSectionAdd"));
    flush();
    auto logins = cards("loginCard");
    ASSERT_EQ(logins.size(), 2);
    // Cards are stored from the top down, so what is typed into logins[0] must be the first entry
    // of ownerExtra. The second login gets no password, which is expected later as an empty text
    // and not as a missing key.
    type(logins[0], "loginProviderField", QStringLiteral("قوى"));
    type(logins[0], "loginNameField", "qiwa-user");
    type(logins[0], "loginPasswordField", "S3cret!");
    type(logins[1], "loginProviderField", QStringLiteral("أبشر"));
    type(logins[1], "loginNameField", "absher-user");

    click(find<QPushButton>("licencesSectionAdd"));
    flush();
    auto licences = cards("licenceCard");
    ASSERT_EQ(licences.size(), 1);
    type(licences[0], "licenceNameField", QStringLiteral("سجل تجاري"));
    type(licences[0], "licenceNumberField", "7001");
    // The day comes first in a typed date: 5/3/2026 is shown as 05/03/2026 and stored as
    // 2026-03-05T00:00:00.000, not as the third of May.
    pickDate(licences[0]->findChild<QWidget *>("dateTileBox"), "5/3/2026");
    EXPECT_EQ(licences[0]->findChild<QLabel *>("dateTileText")->text(), QStringLiteral("تاريخ الانتهاء: 05/03/2026"));

    click(find<QPushButton>("workersSectionAdd"));
    flush();
    type(cards("workerCard")[0], "workerNameField", "Rahul Kumar");
    type(cards("workerCard")[0], "workerIqamaField", "2562266417");
    // A new entry goes on top, so the card of Rahul Kumar moves from index 0 to index 1. The cards
    // are looked up again after the add, because positions taken earlier no longer hold.
    click(find<QPushButton>("workersSectionAdd"));
    flush();
    auto workers = cards("workerCard");
    ASSERT_EQ(workers.size(), 2);
    EXPECT_EQ(input(workers[1], "workerNameField")->text(), "Rahul Kumar") << "typed text moves with its card";
    type(workers[0], "workerNameField", QStringLiteral("محمد أحمد"));
    type(workers[0], "workerPhoneField", "0500000000");
    pickDate(workers[0]->findChild<QWidget *>("dateTileBox"), QStringLiteral("٢٠/٥/٢٠٢٧"));

    // The document is added from the lower card. The stored map must have it under Rahul Kumar,
    // its name trimmed, and an empty document list for the other worker.
    click(workers[1]->findChild<QPushButton *>("addWorkerDocumentButton"));
    flush();
    typeInto(find<CustomTextField>("documentNameField")->lineEdit(), QStringLiteral("  جواز السفر "));
    pickDate(find<QWidget>("documentExpiryBox"), "1/1/2030");
    click(find<QPushButton>("addDocumentConfirm"));
    flush();
    // Taking this message also clears it away, so the takeSnack() after the save reads the save's
    // own answer.
    EXPECT_EQ(takeSnack(), QStringLiteral("تم إضافة الوثيقة بنجاح"));

    g_log.clear();
    // The handler is in place only around the save. No ASSERT stands between the two calls, so the
    // test cannot return before the previous handler is put back.
    const auto previous = qInstallMessageHandler(captureLog);
    save();
    qInstallMessageHandler(previous);
    EXPECT_EQ(takeSnack(), QStringLiteral("تم إضافة المؤسسة بنجاح"));
    EXPECT_EQ(editor(), nullptr) << "the page closed itself";

    const auto maps = storedMaps();
    ASSERT_EQ(maps.size(), 1u);
    // Fields left alone are stored as well: texts as "", a date not picked as a null value, lists
    // as empty lists. Licences and workers keep their date under expiry, documents under
    // expiryDate. Ids are left out of the comparison.
    const Value::Map expected = entry({
        {"name", QStringLiteral("مؤسسة النخيل")},
        {"ownerId", "1012345678"},
        {"ownerPhone", "0551234567"},
        {"ownerExtra",
         Value::List{
             Value(entry({{"provider", QStringLiteral("قوى")}, {"name", "qiwa-user"}, {"password", "S3cret!"}})),
             Value(entry({{"provider", QStringLiteral("أبشر")}, {"name", "absher-user"}, {"password", ""}}))}},
        {"companyData",
         Value::List{Value(entry(
             {{"name", QStringLiteral("سجل تجاري")}, {"number", "7001"}, {"expiry", "2026-03-05T00:00:00.000"}}))}},
        {"workers",
         Value::List{Value(entry({{"name", QStringLiteral("محمد أحمد")},
                                  {"iqama", ""},
                                  {"phone", "0500000000"},
                                  {"expiry", "2027-05-20T00:00:00.000"},
                                  {"documents", Value::List{}},
                                  {"attachments", Value::List{}}})),
                     Value(entry({{"name", "Rahul Kumar"},
                                  {"iqama", "2562266417"},
                                  {"phone", ""},
                                  {"expiry", Value()},
                                  {"documents", Value::List{Value(entry({{"name", QStringLiteral("جواز السفر")},
                                                                         {"number", ""},
                                                                         {"expiryDate", "2030-01-01T00:00:00.000"}}))}},
                                  {"attachments", Value::List{}}}))}},
        {"isArchived", false},
        {"companyAttachments", Value::List{}},
    });
    EXPECT_EQ(withoutIds(maps[0]), expected);
    // The save may log, but neither the password nor the login name may turn up in a line.
    for (const QString &line : g_log)
        EXPECT_FALSE(line.contains("S3cret!") || line.contains("qiwa-user")) << line.toStdString();

    // Back on the list, the company is there; a tap opens it again for editing.
    ASSERT_EQ(list->shownCompanies().size(), 1u);
    auto gridCards = find<CompanyGrid>("companiesGrid")->cards();
    ASSERT_EQ(gridCards.size(), 1);
    click(gridCards[0]);
    flush();
    ASSERT_TRUE(editor());
    EXPECT_EQ(find<QLineEdit>("ownerNameFieldInput")->text(), QStringLiteral("مؤسسة النخيل"));
    // The earlier cards went away with the page that closed, so the old pointers must not be used;
    // the reopened page has cards of its own.
    logins = cards("loginCard");
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(input(logins[0], "loginPasswordField")->text(), "S3cret!");
    typeOwner("ownerPhoneField", "0559999999");
    // Deletes the top worker. Rahul Kumar moves up to index 0 and must keep his document, so
    // removing the wrong entry would show in the name or in the document count.
    click(cards("workerCard")[0]->findChild<QToolButton *>("entryDeleteButton"));
    flush();
    save();
    EXPECT_EQ(takeSnack(), QStringLiteral("تم تعديل المؤسسة بنجاح"));
    const auto stored = db->getAllCompanies();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->ownerPhone, "0559999999");
    ASSERT_EQ(stored[0]->workers.size(), 1u);
    EXPECT_EQ(stored[0]->workers[0].value("name").toString(), "Rahul Kumar");
    EXPECT_EQ(stored[0]->workers[0].value("documents").size(), 1);
}

TEST_F(EditorScreenTest, AViewersSaveLeavesTheStoreAndTheListUnchanged)
{
    store("Acme", "100", {entry({{"name", "Ali"}})});
    auto *list = openList();
    const auto before = storedMaps();
    // The right is taken away only after Acme is stored, since the setup writes too. A viewer can
    // still open the editor and type; the refusal comes with the save.
    writeRight.allowed = false;

    click(find<CompanyGrid>("companiesGrid")->cards()[0]);
    flush();
    ASSERT_TRUE(editor());
    typeOwner("ownerNameField", "Renamed");
    click(find<QPushButton>("workersSectionAdd"));
    flush();
    type(cards("workerCard")[0], "workerNameField", "Omar");
    save();
    EXPECT_EQ(takeSnack(), QStringLiteral("خطأ: صلاحية عرض فقط — لا يمكن إضافة أو تعديل بيانات هذه المساحة"));
    ASSERT_TRUE(editor()) << "the page stays open with what was typed";
    EXPECT_EQ(find<QLineEdit>("ownerNameFieldInput")->text(), "Renamed");
    EXPECT_TRUE(find<QPushButton>("saveCompanyButton")->isEnabled());
    // Store and list are checked apart. The list holds shared Company objects, and a save that
    // wrote the form into them before the right was checked would show Renamed there although
    // nothing was stored.
    EXPECT_EQ(storedMaps(), before);
    EXPECT_EQ(list->shownCompanies()[0]->name, "Acme") << "the record other screens hold kept its values";
    EXPECT_EQ(list->shownCompanies()[0]->workers.size(), 1u);

    // The refused changes still count as unsaved, so the back button asks before the page closes.
    click(find<QToolButton>("editorBackButton"));
    flush();
    click(find<QPushButton>("confirmDialogConfirm")); // leave without the refused changes
    flush();
    EXPECT_EQ(editor(), nullptr);
    ASSERT_EQ(list->shownCompanies().size(), 1u);
    EXPECT_EQ(list->shownCompanies()[0]->name, "Acme");
    EXPECT_EQ(storedMaps(), before);
}

// The message a save leaves floats while the person may press Save again: it never covers the full-width
// Save button, and the second press reaches it.
TEST_F(EditorScreenTest, TheMessageAfterASaveLeavesTheSaveButtonClickable)
{
    store("Acme", "100", {entry({{"name", "Ali"}})});
    openList();
    writeRight.allowed = false;
    click(find<CompanyGrid>("companiesGrid")->cards()[0]);
    flush();
    ASSERT_TRUE(editor());
    typeOwner("ownerNameField", "Renamed");
    save();
    // The message is not taken here as in other tests, because it must still be floating when the
    // button is pressed again.
    SnackHost *host = SnackHost::of(window());
    ASSERT_TRUE(host->isShowing());
    auto *saveButton = find<QPushButton>("saveCompanyButton");
    // In window coordinates, which childAt() and the mapping of the click below use as well.
    const QRect button(saveButton->mapTo(window(), QPoint(0, 0)), saveButton->size());
    EXPECT_FALSE(host->geometry().intersects(button)) << "the message covers Save";
    // childAt() gives the widget a real press would meet at the middle of the button. That may be
    // a child of the button, hence isAncestorOf(). A click sent straight to saveButton would reach
    // it even under a covering message and so prove nothing.
    QWidget *under = window()->childAt(button.center());
    ASSERT_TRUE(under == saveButton || saveButton->isAncestorOf(under));
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window(), button.center()));
    flush();
    // The first message is still showing, so the answer to the second press queues behind it: one
    // waiting message means that the save ran again.
    EXPECT_EQ(host->waitingCount(), 1) << "the second press saved again and was answered";
}

TEST_F(EditorScreenTest, LoginCardsAreNumberedFromTheTopAndPasswordsStartHidden)
{
    auto stored = store("Acme", "1");
    // An entry in the older shape, with the secret under number and no password key. It is written
    // through the store because the editor itself saves the secret under password.
    stored->ownerExtra = {entry({{"provider", "Qiwa"}, {"name", "u"}, {"number", "legacy-pass"}})};
    db->updateCompany(stored);
    openEditor(stored);
    auto logins = cards("loginCard");
    ASSERT_EQ(logins.size(), 1);
    QLineEdit *password = input(logins[0], "loginPasswordField");
    EXPECT_EQ(password->text(), "legacy-pass") << "a legacy number opens as the password";
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->inputMethodHints() & Qt::ImhNoPredictiveText);
    click(logins[0]->findChild<QToolButton *>("revealButton"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);

    // Two adds push the stored Qiwa login from index 0 to index 2, while the numbers run from the
    // top, so the new top card is #1. Once that card is deleted, the login named second stands at
    // index 0 and its number goes from 2 to 1.
    click(find<QPushButton>("loginsSectionAdd"));
    click(find<QPushButton>("loginsSectionAdd"));
    flush();
    logins = cards("loginCard");
    ASSERT_EQ(logins.size(), 3);
    EXPECT_EQ(logins[0]->findChild<QLabel *>("entryNumber")->text(), QStringLiteral("حساب دخول #1"));
    EXPECT_EQ(input(logins[2], "loginProviderField")->text(), "Qiwa");
    type(logins[1], "loginNameField", "second");
    click(logins[0]->findChild<QToolButton *>("entryDeleteButton"));
    flush();
    logins = cards("loginCard");
    ASSERT_EQ(logins.size(), 2);
    EXPECT_EQ(input(logins[0], "loginNameField")->text(), "second");
    EXPECT_EQ(logins[0]->number(), 1);
}

TEST_F(EditorScreenTest, DuplicatesAndTheSimilarNameQuestionStopTheSave)
{
    store("Acme", "100", {entry({{"name", "Ali"}, {"iqama", "2562266417"}})});
    openEditor();
    typeOwner("ownerNameField", "New Co");
    click(find<QPushButton>("workersSectionAdd"));
    flush();
    // The stored iqama 2562266417, typed in Arabic-Indic digits, must still collide. The new name
    // and the empty owner id match nothing in the store, so the message can only come from the
    // iqama.
    type(cards("workerCard")[0], "workerIqamaField", QStringLiteral("٢٥٦٢٢٦٦٤١٧"));
    save();
    EXPECT_EQ(takeSnack(), QStringLiteral("تكرار: رقم إقامة العامل موجود مسبقاً"));
    EXPECT_EQ(db->getAllCompanies().size(), 1u);

    type(cards("workerCard")[0], "workerIqamaField", "1");
    // With the iqama changed and no owner id, only the name is like the stored one. Both come to
    // acme when trimmed and lowered, which is no duplicate error but raises the question. The
    // dialog then shows the stored spelling, not the typed one.
    typeOwner("ownerNameField", " ACME ");
    save();
    ASSERT_TRUE(find<QWidget>("similarNameDialog"));
    EXPECT_EQ(find<QLabel>("similarNameMessage")->text(),
              QStringLiteral("يوجد مؤسسة مسجّلة مسبقاً بنفس الاسم (Acme).\n\nهل تريد الإضافة على أي حال؟"));
    EXPECT_FALSE(find<QPushButton>("saveCompanyButton")->isEnabled()) << "no second save while asking";
    click(find<QPushButton>("similarNameCancel"));
    flush();
    ASSERT_TRUE(editor()) << "declining keeps the page with what was typed";
    EXPECT_EQ(find<QLineEdit>("ownerNameFieldInput")->text(), " ACME ");
    EXPECT_TRUE(find<QPushButton>("saveCompanyButton")->isEnabled());
    EXPECT_EQ(db->getAllCompanies().size(), 1u);

    // Declining is not remembered: the same save asks again. Confirming then stores a second
    // company, with the blanks round its name trimmed.
    save();
    click(find<QPushButton>("similarNameConfirm"));
    flush();
    EXPECT_EQ(editor(), nullptr);
    ASSERT_EQ(db->getAllCompanies().size(), 2u);
    EXPECT_EQ(db->getAllCompanies()[1]->name, "ACME");
}

TEST_F(EditorScreenTest, ADocumentGoesToTheWorkerItsDialogWasOpenedFor)
{
    auto *page = openEditor();
    click(find<QPushButton>("workersSectionAdd"));
    flush();
    EntryCard *target = cards("workerCard")[0];
    // The id is kept because the position will not hold: the merge below puts Imported on top and
    // moves Target from index 0 to index 1. A dialog tied to the position would give the visa to
    // Imported.
    const QString targetId = target->uiId();
    type(target, "workerNameField", "Target");
    click(target->findChild<QPushButton *>("addWorkerDocumentButton"));
    flush();
    // While the dialog is open, imported workers land on top of the list.
    EXPECT_EQ(page->mergeWorkers({entry({{"name", "Imported"}, {"job", "سباك"}})}), 1);
    click(find<QPushButton>("addDocumentConfirm"));
    flush();
    EXPECT_TRUE(find<QWidget>("addDocumentDialog")) << "an empty name keeps the dialog open";
    typeInto(find<CustomTextField>("documentNameField")->lineEdit(), "Visa");
    click(find<QPushButton>("addDocumentConfirm"));
    flush();
    const auto *worker = page->form().find(EntryList::Workers, targetId);
    ASSERT_TRUE(worker);
    EXPECT_EQ(page->form().indexOf(EntryList::Workers, targetId), 1);
    ASSERT_EQ(worker->value("documents").size(), 1);
    EXPECT_EQ(withoutIds(worker->value("documents").at(0).toMap()),
              entry({{"name", "Visa"}, {"number", ""}, {"expiryDate", Value()}}));
    EXPECT_EQ(page->form().list(EntryList::Workers)[0].value("documents").size(), 0);
    // The form and the widgets are checked apart: the form already has the document, and the card,
    // now at index 1, must show it without the page being opened again.
    auto *documents = cards("workerCard")[1]->findChild<WorkerDocumentsList *>();
    EXPECT_TRUE(documents->isVisible());
    EXPECT_EQ(documents->count(), 1);
    EXPECT_TRUE(find<orlumo::EditorSection>("workersSection")->isExpanded());
}

TEST_F(EditorScreenTest, TheListOrdersBySearchesAndArchivesFromCards)
{
    store("Alpha", "111", {entry({{"name", "Zaid Ali"}})});
    store("Beta", "222");
    store("Gamma", "333");
    auto *list = openList();
    // Reads the list anew at each call, so the same lambda can check the order after each step.
    auto names = [list] {
        QStringList out;
        for (const auto &c : list->shownCompanies())
            out << c->name;
        return out;
    };
    EXPECT_EQ(names(), (QStringList{"Alpha", "Beta", "Gamma"}));

    // A suggestion opens its institution, which then sorts first; the query is cleared.
    typeInto(find<QLineEdit>("companySearchField"), "zaid");
    flush();
    ASSERT_TRUE(list->isSuggestionPanelShown());
    auto rows = findAll<SuggestionRow>("searchSuggestion");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->result().subtitle, QStringLiteral("العمال Alpha"));
    // The institution opened last comes first, and Beta, not opened yet, stays last. The clock is
    // moved by hand before each of the two openings so that they do not share a time: Alpha is
    // opened first and Gamma after another 1000, which gives Gamma, Alpha, Beta.
    clock().advance(1000);
    click(rows[0]);
    flush();
    EXPECT_TRUE(find<QLineEdit>("companySearchField")->text().isEmpty());
    EXPECT_FALSE(list->isSuggestionPanelShown());
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->form().name, "Alpha");
    click(find<QToolButton>("editorBackButton"));
    flush();
    // Gamma opened later, from its card.
    typeInto(find<QLineEdit>("companySearchField"), "");
    flush();
    clock().advance(1000);
    // Index 2 is Gamma here, since opening Alpha left the order at Alpha, Beta, Gamma.
    click(find<CompanyGrid>("companiesGrid")->cards()[2]);
    flush();
    click(find<QToolButton>("editorBackButton"));
    flush();
    EXPECT_EQ(names(), (QStringList{"Gamma", "Alpha", "Beta"}));

    // The query still in the field is applied again after a return.
    typeInto(find<QLineEdit>("companySearchField"), "a");
    flush();
    // All three names contain an a, so this search hides nothing and must keep the order by last
    // opening. The next query, "et", is found in Beta alone.
    EXPECT_EQ(names(), (QStringList{"Gamma", "Alpha", "Beta"}));
    typeInto(find<QLineEdit>("companySearchField"), "et");
    flush();
    click(find<CompanyGrid>("companiesGrid")->cards()[0]);
    flush();
    click(find<QToolButton>("editorBackButton"));
    flush();
    EXPECT_EQ(names(), (QStringList{"Beta"}));
    EXPECT_EQ(find<QLineEdit>("companySearchField")->text(), "et");

    // Archiving: cancel keeps it; a viewer gets the red message; then it goes.
    auto *card = find<CompanyGrid>("companiesGrid")->cards()[0];
    click(card->findChild<QToolButton *>("companyCardDelete"));
    flush();
    click(find<QPushButton>("confirmDialogCancel"));
    flush();
    EXPECT_EQ(db->getAllCompanies().size(), 3u);
    writeRight.allowed = false;
    // The card is looked up again for each try, because the list may have made new cards since the
    // last one. The viewer does get the question; the refusal follows only after confirming.
    click(find<CompanyGrid>("companiesGrid")->cards()[0]->findChild<QToolButton *>("companyCardDelete"));
    flush();
    click(find<QPushButton>("confirmDialogConfirm"));
    flush();
    EXPECT_TRUE(takeSnack().startsWith(QStringLiteral("حدث خطأ أثناء الحذف: صلاحية عرض فقط")));
    // Asked with true, the store gives archived companies as well, so Beta is at index 1 both
    // before and after archiving. This is the order of the store, not that of the list, where
    // Gamma comes first.
    EXPECT_FALSE(db->getAllCompanies(true)[1]->isArchived);
    writeRight.allowed = true;
    click(find<CompanyGrid>("companiesGrid")->cards()[0]->findChild<QToolButton *>("companyCardDelete"));
    flush();
    click(find<QPushButton>("confirmDialogConfirm"));
    flush();
    // The query "et" is still in the field and Beta was its only match, so the list is empty
    // although two companies are still active.
    EXPECT_TRUE(list->shownCompanies().empty());
    EXPECT_TRUE(find<QWidget>("companiesEmpty")->isVisible()) << "no match shows the empty state";
    EXPECT_EQ(db->getAllCompanies().size(), 2u);
    EXPECT_TRUE(db->getAllCompanies(true)[1]->isArchived) << "archived, not removed";
}

// The back button drops what was typed only after the person says so; a page with nothing changed (or
// changed and typed back) closes at once.
TEST_F(EditorScreenTest, LeavingWithUnsavedChangesAsksFirst)
{
    store("Acme", "100", {entry({{"name", "Ali"}})});
    const auto before = storedMaps();
    struct Case {
        const char *what;
        std::function<void()> change;
        bool asks;
    };
    // The changes are kept as functions because they need an open page to type into. In the third
    // case the phone ends as empty as it began: what counts is whether the form differs from the
    // record, not whether something was typed.
    const Case cases[] = {
        {"nothing changed", [] {}, false},
        {"owner name typed", [this] { typeOwner("ownerNameField", "Renamed"); }, true},
        {"typed and typed back",
         [this] {
             typeOwner("ownerPhoneField", "0551");
             typeOwner("ownerPhoneField", "");
         },
         false},
        {"worker added",
         [this] {
             click(find<QPushButton>("workersSectionAdd"));
             flush();
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round has to start without an editor, or editor() and find() could meet the page of
        // an earlier round. Both ways through the loop therefore check at their end that the page
        // is gone.
        openEditor(db->getAllCompanies()[0]);
        ASSERT_TRUE(editor());
        c.change();
        click(find<QToolButton>("editorBackButton"));
        flush();
        if (!c.asks) {
            EXPECT_EQ(find<QPushButton>("confirmDialogCancel"), nullptr);
            EXPECT_EQ(editor(), nullptr);
            continue;
        }
        ASSERT_TRUE(find<QPushButton>("confirmDialogCancel"));
        // Taken while the question is on the window, before an answer closes it.
        orlumo::test::saveShot(window(), QStringLiteral("company_editor_leave_question"));
        // Both answers are tried in turn on the same page: staying must keep the change, and
        // leaving the second time must drop it with the store as it was.
        click(find<QPushButton>("confirmDialogCancel"));
        flush();
        ASSERT_TRUE(editor()) << "staying keeps the page with what was typed";
        EXPECT_TRUE(editor()->form().hasChanges());
        click(find<QToolButton>("editorBackButton"));
        flush();
        click(find<QPushButton>("confirmDialogConfirm"));
        flush();
        EXPECT_EQ(editor(), nullptr);
        EXPECT_EQ(storedMaps(), before);
    }
}
