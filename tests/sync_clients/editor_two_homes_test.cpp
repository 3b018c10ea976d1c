// Two machines of one office on one stand-in server, a person at each: the company editor of one stays
// open while the other saves, and a save made before a pull meets the other's save at the server. Every
// change that did not meet another in its field stands on both machines; where two changed one field,
// the save that reached the server first stands, and the person whose value went is told and finds it
// kept.
#include "office_home.h"
#include "screens/companies/add_edit_company_screen.h"
#include "services/status/system_status_service.h"
#include "state/save_clashes.h"
#include "support/office_server_process.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "widgets/page_push.h"
#include "widgets/snack_message.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

class EditorTwoHomes : public ShownWindowTest<OrlumoTest> {
protected:
    void SetUp() override
    {
        ShownWindowTest<OrlumoTest>::SetUp();
        ASSERT_TRUE(server.start(home() + QStringLiteral("/server")));
        a = std::make_unique<OfficeHome>(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"));
        b = std::make_unique<OfficeHome>(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"));
        auto company = std::make_shared<Company>();
        company->name = QStringLiteral("مؤسسة الأفق للمقاولات");
        company->ownerId = QStringLiteral("1098765432");
        company->ownerPhone = QStringLiteral("0551234567");
        a->db->addCompany(company);
        a->drainAll();
        b->run(b->autoSync->syncNow());
        ASSERT_EQ(b->db->getAllCompanies().size(), 1u);
    }
    void TearDown() override
    {
        if (AddEditCompanyScreen *open = editor())
            closePage(open);
        flush();
        a.reset();
        b.reset();
        server.stop();
        ShownWindowTest<OrlumoTest>::TearDown();
    }

    static std::shared_ptr<Company> only(OfficeHome &home) { return home.db->getAllCompanies().at(0); }
    AddEditCompanyScreen *editor() const { return find<AddEditCompanyScreen>(QStringLiteral("addEditCompanyScreen")); }
    // B opens its editor on the company, as a click on its card does.
    void openEditorAtB()
    {
        pushPage(window(), new AddEditCompanyScreen(*b->db, only(*b)));
        flush();
        ASSERT_TRUE(editor());
    }
    void typeOwner(const char *field, const QString &text)
    {
        QLineEdit *edit = find<QLineEdit>(QLatin1String(field) + QStringLiteral("Input"));
        ASSERT_TRUE(edit) << field;
        edit->setFocus();
        edit->selectAll();
        for (const QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
    void save()
    {
        auto *button = find<QPushButton>(QStringLiteral("saveCompanyButton"));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        flush();
    }
    // A saves the phone on its machine and its drain sends it.
    void phoneSavedAtA(const QString &phone)
    {
        a->clock->advance(60'000);
        a->db->updateCompany(only(*a), [&](Company &c) { c.ownerPhone = phone; });
        a->drainAll();
        ASSERT_EQ(a->queue->pendingItemsCount(), 0);
    }
    QString snack() const { return SnackHost::of(window())->currentText(); }
    std::vector<SystemStatusEvent> statusLog()
    {
        std::vector<SystemStatusEvent> out;
        [](std::vector<SystemStatusEvent> &into) -> QCoro::Task<> {
            into = co_await SystemStatusService::instance().loadRecentEvents(20);
        }(out);
        return out;
    }

    OfficeServerProcess server;
    std::unique_ptr<OfficeHome> a, b;
};

// The issue's own steps: B's editor is open while A saves the phone; B's sync brings A's save; B then
// changes the owner id and saves. B's save carries only the owner id, over A's phone.
TEST_F(EditorTwoHomes, AnOpenEditorSavesOnlyWhatItChangedOverAPulledSave)
{
    openEditorAtB();
    phoneSavedAtA(QStringLiteral("0557777777"));
    b->run(b->autoSync->syncNow());
    ASSERT_EQ(only(*b)->ownerPhone, QStringLiteral("0557777777")) << "the pull reached B's store";

    typeOwner("ownerIdField", QStringLiteral("1011111111"));
    save();
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(snack(), QStringLiteral("تم تعديل المؤسسة بنجاح")) << "nothing to tell: the fields differ";
    b->drainAll();
    EXPECT_EQ(b->queue->pendingItemsCount(), 0);
    a->run(a->autoSync->syncNow());
    for (OfficeHome *home : {a.get(), b.get()}) {
        EXPECT_EQ(only(*home)->ownerPhone, QStringLiteral("0557777777"));
        EXPECT_EQ(only(*home)->ownerId, QStringLiteral("1011111111"));
    }
}

// Both change the phone; A's save reached the store (and the server) first and stands. B is told that its
// value did not stand, B's other field stands, and B's value is kept in its clash list and the status log.
TEST_F(EditorTwoHomes, ASameFieldSaveOverAPulledSaveIsKeptForItsPerson)
{
    openEditorAtB();
    phoneSavedAtA(QStringLiteral("0557777777"));
    b->run(b->autoSync->syncNow());
    typeOwner("ownerPhoneField", QStringLiteral("0558888888"));
    typeOwner("ownerNameField", QStringLiteral("مؤسسة الأفق"));
    save();
    EXPECT_EQ(editor(), nullptr);
    const QString told = snack();
    saveShot(window(), QStringLiteral("save_over_a_change_made_meanwhile"));
    EXPECT_TRUE(told.contains(QStringLiteral("رقم الجوال"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("اسم صاحب المؤسسة"))) << "only A's field clashed";
    const auto log = statusLog();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().message.contains(QStringLiteral("0558888888"))) << log.front().message.toStdString();
    EXPECT_EQ(log.front().level, QStringLiteral("warning"));

    b->drainAll();
    a->run(a->autoSync->syncNow());
    for (OfficeHome *home : {a.get(), b.get()}) {
        EXPECT_EQ(only(*home)->ownerPhone, QStringLiteral("0557777777"));
        EXPECT_EQ(only(*home)->name, QStringLiteral("مؤسسة الأفق"));
    }
}

// B saves twice in a row through the editor (no full sync before them: A's save is not pulled); A saved the
// phone meanwhile. B's first push meets A's save at the server: B's two fields and A's phone all stand.
// B's phone clashed with A's, and A's reached the server first: B is told, with its value in what the pull
// reports.
TEST_F(EditorTwoHomes, TwoSavesInARowBeforeAPullMeetTheOtherMachinesSave)
{
    phoneSavedAtA(QStringLiteral("0557777777"));
    clock().setNow(QDateTime::currentDateTime().addDays(-1)); // B saves before A's save reached the server
    openEditorAtB();
    typeOwner("ownerIdField", QStringLiteral("1011111111"));
    typeOwner("ownerPhoneField", QStringLiteral("0558888888"));
    save();
    openEditorAtB();
    typeOwner("ownerNameField", QStringLiteral("مؤسسة الأفق"));
    save();
    EXPECT_EQ(only(*b)->ownerId, QStringLiteral("1011111111"));
    EXPECT_EQ(only(*b)->name, QStringLiteral("مؤسسة الأفق"));

    b->drainAll(); // the push conflicts; its recovery pulls A's save
    EXPECT_EQ(b->queue->pendingItemsCount(), 0);
    ASSERT_EQ(b->clashes.size(), 1u);
    const SaveClashes &told = b->clashes.front();
    EXPECT_TRUE(told.mineLost); // A's save reached the server first
    ASSERT_EQ(told.clashes.size(), 1u);
    EXPECT_EQ(told.clashes[0].field, QStringLiteral("ownerPhone"));
    EXPECT_EQ(told.clashes[0].replaced, kovra::Value(QStringLiteral("0558888888")));
    EXPECT_TRUE(told.recordName.startsWith(QStringLiteral("مؤسسة الأفق"))) << "named as B holds it";
    EXPECT_TRUE(saveClashesLogLine(told).contains(QStringLiteral("0558888888")));

    a->run(a->autoSync->syncNow());
    for (OfficeHome *home : {a.get(), b.get()}) {
        EXPECT_EQ(only(*home)->ownerPhone, QStringLiteral("0557777777"));
        EXPECT_EQ(only(*home)->ownerId, QStringLiteral("1011111111"));
        EXPECT_EQ(only(*home)->name, QStringLiteral("مؤسسة الأفق"));
    }
    EXPECT_TRUE(a->clashes.empty());
}

// B's unsent save meets A's at the server in a run that does not know what B's save rested on (a queue of
// an older version of the application): whatever the clocks say, the server's version stands whole, the
// person at B is told of each value that went, and B's queued change is not pushed over it.
TEST_F(EditorTwoHomes, WithoutTheVersionASaveRestedOnTheServersVersionStandsAndSaysSo)
{
    struct Case {
        const char *what;
        int clockDays; // B's clock against the server's
        QString atA, atB;
    };
    const Case cases[] = {
        {"B's clock behind", -1, QStringLiteral("0557777777"), QStringLiteral("0558888888")},
        {"B's clock ahead", 1, QStringLiteral("0551111111"), QStringLiteral("0552222222")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b->clashes.clear();
        phoneSavedAtA(c.atA);
        clock().setNow(QDateTime::currentDateTime().addDays(c.clockDays));
        const QString id = only(*b)->recordId;
        b->db->updateCompany(only(*b), [&](Company &x) { x.ownerPhone = c.atB; });
        b->queue->forgetBase(QStringLiteral("company"), id); // what an older queue knows
        b->drainAll();
        EXPECT_EQ(b->queue->pendingItemsCount(), 0);
        ASSERT_EQ(b->clashes.size(), 1u);
        EXPECT_TRUE(b->clashes[0].mineLost);
        ASSERT_EQ(b->clashes[0].clashes.size(), 1u);
        EXPECT_EQ(b->clashes[0].clashes[0].field, QStringLiteral("ownerPhone"));
        EXPECT_EQ(b->clashes[0].clashes[0].replaced, kovra::Value(c.atB));
        b->clock->advance(300'000);
        b->drainAll();
        a->run(a->autoSync->syncNow());
        b->run(b->autoSync->syncNow());
        for (OfficeHome *home : {a.get(), b.get()})
            EXPECT_EQ(only(*home)->ownerPhone, c.atA);
    }
}

} // namespace
} // namespace orlumo::test
