#include "report_fixture.h"

#include "screens/reports/reports_screen.h"
#include "screens/reports/statistics_screen.h"
#include "services/app/file_opener.h"
#include "support/held_work_pool.h"
#include "support/print_capture.h"
#include "support/shots.h"
#include "support/shown_window.h"
#include "widgets/file_share.h"
#include "widgets/page_title.h"
#include "widgets/snack_message.h"
#include "widgets/text_label.h"

#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace orlumo;
using namespace orlumo::test;

namespace {

class RecordingOpener : public FileOpener {
public:
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    void copyText(const QString &) override {}
    QList<QUrl> opened;
};

// Keeps what it is handed, or answers with a failure; told to hold, it answers only on release(), as a
// person who takes their time in the save dialog.
class RecordingSharer : public FileSharer {
public:
    void share(QWidget *anchor, const QByteArray &bytes, const QString &fileName, Done done) override
    {
        shared.append({fileName, bytes});
        anchors.append(anchor);
        const Result result = error.isEmpty() ? Result{Outcome::Shared, {}} : Result{Outcome::Failed, error};
        if (hold)
            held = [done, result] { done(result); };
        else
            done(result);
    }
    void release() { std::exchange(held, nullptr)(); }
    QList<QPair<QString, QByteArray>> shared;
    QList<QPointer<QWidget>> anchors;
    QString error;
    bool hold = false;
    std::function<void()> held;
};

class ReportsScreenTest : public ShownWindowTest<ReportTest> {
protected:
    void SetUp() override
    {
        ShownWindowTest<ReportTest>::SetUp();
        FileOpener::setInstance(&opener);
        FileSharer::setInstance(&sharer);
    }
    void TearDown() override
    {
        FileSharer::setInstance(nullptr);
        FileOpener::setInstance(nullptr);
        ShownWindowTest<ReportTest>::TearDown();
    }

    ReportsScreen *open()
    {
        auto *screen = new ReportsScreen(reports.get(), window());
        screen->resize(window()->size());
        screen->show();
        flush();
        return screen;
    }
    QPushButton *button(const char *action, const QString &key)
    {
        return find<QPushButton>(QStringLiteral("report%1_%2").arg(QLatin1String(action), key));
    }
    bool idle(ReportsScreen *screen)
    {
        return waitUntil([screen] { return !screen->isBusy(); }, 60000);
    }
    QString snack()
    {
        SnackHost *host = SnackHost::of(window());
        return host && host->isShowing() ? host->currentText() : QString();
    }

    RecordingOpener opener;
    RecordingSharer sharer;
};

// While one export runs, every button of every card is disabled under the veil, and a tap on any
// of them starts nothing; the spreadsheet is saved once, reported with its path and opened.
TEST_F(ReportsScreenTest, OneExportAtATime)
{
    addTask(QStringLiteral("مهمة"), false);
    clock().setNow(QDateTime(QDate(2025, 3, 7), QTime(9, 5)));
    ReportsScreen *screen = open();
    QTest::mouseClick(button("Excel", QStringLiteral("tasks")), Qt::LeftButton);
    ASSERT_TRUE(screen->isBusy());
    saveShot(screen, QStringLiteral("reports_busy"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("reportsBusyVeil"))->isVisible());
    for (const QString &key : ReportsScreen::keys)
        for (const char *action : {"Pdf", "Print", "Excel"}) {
            QPushButton *b = button(action, key);
            ASSERT_TRUE(b) << action << key.toStdString();
            EXPECT_FALSE(b->isEnabled());
            b->click();
        }
    ASSERT_TRUE(idle(screen));
    EXPECT_TRUE(sharer.shared.isEmpty());
    const QString path = QDir(paths().documents()).filePath(QStringLiteral("orlumo_tasks_20250307_0905.xlsx"));
    EXPECT_EQ(QDir(paths().documents()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    // The path keeps its own direction in the Arabic line: its leading "/" stays at its start.
    EXPECT_EQ(snack(), QStringLiteral("تم الحفظ: ") + QChar(0x2066) + path + QChar(0x2069));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("reportsBusyVeil"))->isVisible());
    EXPECT_TRUE(button("Pdf", QStringLiteral("tasks"))->isEnabled());
}

// Share hands the PDF over under its report's name; with the interface in English the page keeps
// its Arabic texts.
TEST_F(ReportsScreenTest, ShareHandsOverThePdf)
{
    useLanguage(QStringLiteral("en"));
    ReportsScreen *screen = open();
    saveShot(screen, QStringLiteral("reports_en"));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("reportTitle_documents"))->text(),
              QStringLiteral("المستندات المنتهية والقريبة"));
    button("Pdf", QStringLiteral("documents"))->click();
    ASSERT_TRUE(idle(screen));
    ASSERT_EQ(sharer.shared.size(), 1);
    EXPECT_EQ(sharer.shared[0].first, QStringLiteral("orlumo_documents.pdf"));
    EXPECT_TRUE(sharer.shared[0].second.startsWith("%PDF"));
    EXPECT_TRUE(snack().isEmpty());
}

TEST_F(ReportsScreenTest, PrintSendsThePdfToThePrinter)
{
    PrintCapture capture(home() + QStringLiteral("/printed"));
    ReportsScreen *screen = open();
    button("Print", QStringLiteral("companies"))->click();
    ASSERT_TRUE(idle(screen));
    // The job carries the report's name, as the queue lists it.
    ASSERT_EQ(capture.files(), QStringList{home() + QStringLiteral("/printed/orlumo_companies.pdf")});
    QFile printed(capture.last());
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.readAll().startsWith("%PDF"));
    EXPECT_TRUE(snack().isEmpty());
}

// Each action's failure shows only its red message with the reason, and the page is idle again.
TEST_F(ReportsScreenTest, FailuresShowTheirMessage)
{
    struct Case {
        const char *action;
        const char *prefix;
        const char *reason;
    };
    const Case cases[] = {
        {"Pdf", "تعذر إنشاء PDF: ", "disk full"},
        {"Print", "تعذرت الطباعة: ", "printer offline"},
        {"Excel", "تعذر تصدير Excel: ", ""}, // the documents folder cannot be made
    };
    sharer.error = QStringLiteral("disk full");
    PdfPrinter::Redirect previous = PdfPrinter::setRedirect([](const QByteArray &, const QString &) {
        return PdfPrinter::Result{PdfPrinter::Outcome::Failed, QStringLiteral("printer offline")};
    });
    const QString documents = paths().documents();
    QDir(documents).removeRecursively();
    QFile blocker(documents);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ReportsScreen *screen = open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        SnackHost::of(window())->dismissCurrent();
        button(c.action, QStringLiteral("accounts"))->click();
        ASSERT_TRUE(idle(screen));
        const QString shown = snack();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.prefix))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.reason))) << shown.toStdString();
        EXPECT_TRUE(button(c.action, QStringLiteral("accounts"))->isEnabled());
    }
    EXPECT_TRUE(opener.opened.isEmpty());
    PdfPrinter::setRedirect(std::move(previous));
}

// The page can be left while an export runs: the veil leaves the title bar, whose back button leaves
// the page; the export finishes, and its end is said in the window the person is in.
TEST_F(ReportsScreenTest, LeftDuringAnExportItsEndIsSaidInTheWindow)
{
    for (int i = 0; i < 50; ++i)
        addTask(QStringLiteral("مهمة %1").arg(i), i % 2);
    QPointer<ReportsScreen> screen = open();
    button("Excel", QStringLiteral("tasks"))->click();
    ASSERT_TRUE(screen->isBusy());
    QWidget *back = find<QWidget>(QStringLiteral("titleBarBack"));
    ASSERT_TRUE(back);
    EXPECT_GE(find<QWidget>(QStringLiteral("reportsBusyVeil"))->geometry().top(),
              back->mapTo(screen, QPoint(0, back->height())).y());
    QTest::mouseClick(back, Qt::LeftButton);
    if (screen)
        delete screen.data(); // a page on no navigator is only hidden by its back button
    ASSERT_TRUE(waitUntil([this] { return !opener.opened.isEmpty(); }, 60000));
    flush();
    EXPECT_EQ(snack(), QStringLiteral("تم الحفظ: ") + QChar(0x2066) + opener.opened[0].toLocalFile() + QChar(0x2069));
}

// A PDF whose page was left is still handed to the save dialog, over the window; a page opened
// meanwhile follows the export under its veil and starts nothing else until it ends.
TEST_F(ReportsScreenTest, APageOpenedMeanwhileFollowsTheRunningExport)
{
    sharer.hold = true;
    QPointer<ReportsScreen> screen = open();
    button("Pdf", QStringLiteral("tasks"))->click();
    delete screen.data();
    ASSERT_TRUE(waitUntil([this] { return bool(sharer.held); }, 60000));
    EXPECT_EQ(sharer.anchors.value(0), QPointer<QWidget>(window()));

    ReportsScreen *again = open();
    EXPECT_TRUE(again->isBusy());
    EXPECT_TRUE(find<QWidget>(QStringLiteral("reportsBusyVeil"))->isVisible());
    button("Excel", QStringLiteral("accounts"))->click();
    sharer.release();
    ASSERT_TRUE(idle(again));
    ASSERT_EQ(sharer.shared.size(), 1);
    EXPECT_EQ(sharer.shared[0].first, QStringLiteral("orlumo_tasks.pdf"));
    EXPECT_TRUE(opener.opened.isEmpty());
    EXPECT_TRUE(QDir(paths().temporary()).entryList({QStringLiteral("orlumo_*")}, QDir::Files).isEmpty());
    EXPECT_TRUE(button("Excel", QStringLiteral("accounts"))->isEnabled());
}

// Cancel on the veil stops the export: no file, no temporary, nothing opened or shared, and the page is
// idle again with the cancel said.
TEST_F(ReportsScreenTest, CancelStopsTheExportAndLeavesNothing)
{
    for (int i = 0; i < 300; ++i)
        addTask(QStringLiteral("مهمة %1").arg(i), i % 2);
    for (const char *action : {"Excel", "Pdf", "Print"}) {
        SCOPED_TRACE(action);
        PrintCapture capture(home() + QStringLiteral("/printed"));
        SnackHost::of(window())->clearAll();
        ReportsScreen *screen = open();
        button(action, QStringLiteral("tasks"))->click();
        ASSERT_TRUE(screen->isBusy());
        QPushButton *cancel = find<QPushButton>(QStringLiteral("reportsCancel"));
        ASSERT_TRUE(cancel && cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(idle(screen));
        EXPECT_EQ(snack(), QStringLiteral("تم إلغاء التقرير"));
        EXPECT_TRUE(opener.opened.isEmpty());
        EXPECT_TRUE(sharer.shared.isEmpty());
        EXPECT_TRUE(capture.files().isEmpty());
        EXPECT_TRUE(QDir(paths().documents()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(QDir(paths().temporary()).entryList({QStringLiteral("orlumo_*")}, QDir::Files).isEmpty());
        delete screen;
    }
}

class StatisticsScreenTest : public ShownWindowTest<ReportTest> {
protected:
    QString value(const char *name) { return find<QLabel>(QString::fromLatin1(name))->text(); }
};

// The page shows the figures of the records as they are when it opens, in both languages.
TEST_F(StatisticsScreenTest, ShowsTheFiguresInBothLanguages)
{
    const auto workers = [this](int n) {
        MapList list;
        for (int i = 0; i < n; ++i)
            list.push_back(kovra::Value::Map{{"name", QStringLiteral("w%1").arg(i)}, {"expiry", isoAfterDays(31)}});
        return list;
    };
    addCompany(QStringLiteral("a"), workers(1));
    addCompany(QStringLiteral("b"), workers(2));
    addCompany(QStringLiteral("c"), workers(4));
    addCompany(QStringLiteral("archived"), workers(3), true);
    addAccount(QStringLiteral("acc"), {document(QStringLiteral("d"), QStringLiteral("1"), -5)});
    addTask(QStringLiteral("t"), true);

    struct Case {
        const char *language;
        const char *title;
        const char *general;
    };
    for (const Case c :
         {Case{"ar", "الإحصائيات", "الإحصائيات العامة"}, Case{"en", "Statistics", "General Statistics"}}) {
        SCOPED_TRACE(c.language);
        useLanguage(QString::fromLatin1(c.language));
        auto *screen = new StatisticsScreen(db.get(), window());
        screen->resize(window()->size());
        screen->show();
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        flush();
        EXPECT_EQ(find<PageTitle>(QStringLiteral("statisticsTitle"))->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(find<TextLabel>(QStringLiteral("statisticsGeneralTitle"))->text(), QString::fromUtf8(c.general));
        const QStringList expected{"3",   "7", "1", "3", "0",
                                   "2.3", "1", "0", "1", "7"}; // the document passed today is due
        const QStringList names{"statCompaniesValue", "statWorkersValue", "statTasksValue", "statWithWorkers",
                                "statWithoutWorkers", "statAverage",      "statAdditional", "statExpired",
                                "statSoon",           "statValid"};
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(value(names[i].toLatin1().constData()), expected[i]) << names[i].toStdString();
        saveShot(screen, QStringLiteral("statistics_") + QLatin1String(c.language));
        delete screen;
    }
}

// The page stands at once with a progress ring while the figures are counted off the window thread,
// from the records as they were when it opened; closing it before they come is safe.
TEST_F(StatisticsScreenTest, OpensAtOnceAndCountsTheRecordsAsTheyWereWhenOpened)
{
    const auto workers = [this](int n) {
        MapList list;
        for (int i = 0; i < n; ++i)
            list.push_back(kovra::Value::Map{{"name", QStringLiteral("w%1").arg(i)}, {"expiry", isoAfterDays(-3)}});
        return list;
    };
    std::shared_ptr<Company> first = addCompany(QStringLiteral("a"), workers(2));
    addCompany(QStringLiteral("b"), workers(1));
    {
        HeldWorkPool held;
        auto *screen = new StatisticsScreen(db.get(), window());
        screen->resize(window()->size());
        screen->show();
        flush();
        EXPECT_TRUE(screen->isLoading());
        EXPECT_TRUE(find<QWidget>(QStringLiteral("statisticsLoading"))->isVisible());
        EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("statCompaniesValue")), nullptr);
        // A change after the page opened (a worker added in another page) is not part of this opening.
        first->workers.push_back(kovra::Value::Map{{"name", QStringLiteral("w9")}});
        addCompany(QStringLiteral("c"), workers(5));
        held.release();
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        flush();
        EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("statisticsLoading")), nullptr);
        const QStringList expected{"2", "3", "3"};
        const QStringList names{"statCompaniesValue", "statWorkersValue", "statExpired"};
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(value(names[i].toLatin1().constData()), expected[i]) << names[i].toStdString();
        delete screen;
    }
    {
        HeldWorkPool held;
        auto *screen = new StatisticsScreen(db.get(), window());
        screen->show();
        delete screen; // left before the figures came
        held.release();
        EXPECT_TRUE(workPool().waitForDone(120000)); // the counting ends with nobody to show it
        flush();
    }
}

} // namespace
