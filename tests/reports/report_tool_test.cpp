#include "report_fixture.h"
#include "xlsx_probe.h"

#include "models/user.h"
#include "services/auth/auth_service.h"

#include <QFile>
#include <QProcess>

using namespace orlumo;
using namespace orlumo::test;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString output;
    QString errors; // standard error alone
};

ToolRun runReportTool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(ORLUMO_REPORT_TOOL), args);
    if (!p.waitForFinished(120000))
        return {};
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()) + errors, errors};
}

int sheetRows(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? int(XlsxProbe(file.readAll()).rows.size()) : -1;
}

// The program writes the same report files from a home as the window does, and refuses what it
// cannot do with a clear status.
TEST_F(ReportTest, ToolWritesReportsFromAHome)
{
    addTask(QStringLiteral("=HYPERLINK(\"x\")"), false);
    // The boxes are closed first: the program opens them itself.
    reports.reset();
    db.reset();
    engine.reset();

    const QString xlsx = home() + QStringLiteral("/tasks.xlsx");
    const ToolRun sheet = runReportTool({QStringLiteral("--home"), home(), QStringLiteral("--user"),
                                         QStringLiteral("u1"), QStringLiteral("tasks"), QStringLiteral("xlsx"), xlsx});
    ASSERT_EQ(sheet.exitCode, 0) << sheet.output.toStdString();
    QFile file(xlsx);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const XlsxProbe book(file.readAll());
    ASSERT_EQ(book.rows.size(), 2);
    EXPECT_EQ(book.rows[1][0].text, QStringLiteral("=HYPERLINK(\"x\")"));
    EXPECT_FALSE(book.rows[1][0].formula);

    const QString pdf = home() + QStringLiteral("/tasks.pdf");
    const ToolRun print =
        runReportTool({QStringLiteral("--home"), home(), QStringLiteral("--user"), QStringLiteral("u1"),
                       QStringLiteral("--ltr"), QStringLiteral("tasks"), QStringLiteral("pdf"), pdf});
    ASSERT_EQ(print.exitCode, 0) << print.output.toStdString();
    QFile printed(pdf);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(5).startsWith("%PDF"));

    struct Refused {
        QStringList args;
        int exitCode;
    };
    const Refused refused[] = {
        {{QStringLiteral("--home"), home(), QStringLiteral("workers"), QStringLiteral("xlsx"), xlsx}, 2},
        {{QStringLiteral("--home"), home(), QStringLiteral("tasks"), QStringLiteral("csv"), xlsx}, 2},
        {{QStringLiteral("tasks"), QStringLiteral("xlsx"), xlsx}, 2},
        {{QStringLiteral("--home"), home() + QStringLiteral("/none"), QStringLiteral("tasks"), QStringLiteral("xlsx"),
          xlsx},
         1},
        {{QStringLiteral("--home"), home(), QStringLiteral("tasks"), QStringLiteral("xlsx"),
          home() + QStringLiteral("/missing/folder/out.xlsx")},
         1},
    };
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.args.join(u' ').toStdString());
        EXPECT_EQ(runReportTool(r.args).exitCode, r.exitCode);
    }
}

// Without --user the program reads the records of whoever is signed in on the home, as the window
// would open them; a report without rows is still written, and the program says so and whose
// records it read.
TEST_F(ReportTest, ToolReadsTheHomesSignedInUserAndSaysWhenAReportIsEmpty)
{
    addTask(QStringLiteral("تجديد السجل التجاري"), false);
    reports.reset();
    db.reset();
    engine.reset();

    User signedIn;
    signedIn.id = QStringLiteral("u1");
    signedIn.email = QStringLiteral("office@example.sa");
    signedIn.name = QStringLiteral("مكتب");
    signedIn.loginTime = kovra::DateTime::fromQDateTime(clock().now().addDays(-30)); // a lapsed session
    const QString userKey = QString::fromLatin1(AuthService::currentUserKey);
    const QString xlsx = home() + QStringLiteral("/tasks.xlsx");

    struct Case {
        const char *what;
        std::optional<User> stored; // the home's signed-in user
        QStringList extra;          // arguments before the report's
        int rows;                   // of the sheet, its header row included
        QStringList said;           // on standard error
    };
    const Case cases[] = {
        {"the signed-in user's records", signedIn, {}, 2, {}},
        {"nobody signed in", std::nullopt, {}, 1, {"guest", "tasks report holds no rows"}},
        {"a named user without records",
         signedIn,
         {QStringLiteral("--user"), QStringLiteral("u2")},
         1,
         {"tasks report holds no rows", "user u2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored)
            settings().setString(userKey, QString::fromStdString(kovra::Value(c.stored->toMap()).toJsonText()));
        else
            settings().remove(userKey);
        QFile::remove(xlsx);
        const ToolRun run = runReportTool(QStringList{QStringLiteral("--home"), home()} + c.extra +
                                          QStringList{QStringLiteral("tasks"), QStringLiteral("xlsx"), xlsx});
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        EXPECT_EQ(sheetRows(xlsx), c.rows);
        for (const QString &words : c.said)
            EXPECT_TRUE(run.errors.contains(words)) << run.errors.toStdString();
        if (c.said.isEmpty()) { // the log's lines aside, nothing is said
            EXPECT_FALSE(run.errors.contains(QStringLiteral("orlumo-report:"))) << run.errors.toStdString();
        }
    }
}

} // namespace
