#include "report_fixture.h"
#include "xlsx_probe.h"

#include <QFile>
#include <QProcess>

using namespace orlumo;
using namespace orlumo::test;

namespace {

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun runReportTool(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(ORLUMO_REPORT_TOOL), args);
    if (!p.waitForFinished(120000))
        return {};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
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

} // namespace
