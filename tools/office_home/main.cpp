// office_home: writes an application home (the ORLUMO_HOME layout) with an office's records and a
// remembered session, so the application starts signed in straight to the dashboard.
//   office_home [--companies N] [--workers N] [--large-company-workers N] [--accounts N] [--tasks N]
//               [--seed N] [--today YYYY-MM-DD] [--shape office|repeated] [--synced] HOME
// The same seed and day give the same records. The session lasts 7 days from when it is written;
// --session-only writes a fresh one into an existing home.
#include "office_home/office_shape.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>
#include <exception>

using namespace orlumo;

namespace {

// Returns 2 so that main() can print the reason and leave in one statement.
int fail(const QString &message)
{
    std::fprintf(stderr, "office_home: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*.debug=false"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes an application home with an office's records."));
    parser.addHelpOption();
    // The defaults come from Layout itself, so leaving out an option gives the same number as a
    // Layout made without arguments.
    const office::Layout defaults;
    // Adds a number option and hands it back, since parser.value() below is asked with the same
    // option.
    auto option = [&](const char *name, const char *what, int value) {
        QCommandLineOption o(QString::fromLatin1(name), QString::fromLatin1(what), QStringLiteral("n"),
                             QString::number(value));
        parser.addOption(o);
        return o;
    };
    const auto companies = option("companies", "how many companies", defaults.companies);
    const auto workers = option("workers", "workers of each company", defaults.workersPerCompany);
    const auto large =
        option("large-company-workers", "workers of the one large company (0: none)", defaults.largeCompanyWorkers);
    const auto accounts = option("accounts", "how many customer accounts and daily sheets", defaults.accounts);
    const auto tasks = option("tasks", "how many tasks", defaults.tasks);
    const auto seed = option("seed", "the seed of every record", 22);
    const QCommandLineOption today(QStringLiteral("today"), QStringLiteral("the day dates spread around"),
                                   QStringLiteral("YYYY-MM-DD"), QDate::currentDate().toString(Qt::ISODate));
    const QCommandLineOption shape(QStringLiteral("shape"), QStringLiteral("office or repeated"),
                                   QStringLiteral("shape"), QStringLiteral("office"));
    const QCommandLineOption sessionOnly(QStringLiteral("session-only"),
                                         QStringLiteral("only write a fresh remembered session"));
    const QCommandLineOption synced(QStringLiteral("synced"),
                                    QStringLiteral("mark every record as acknowledged by the office server, as a "
                                                   "full sync leaves them (with --session-only: in an existing home)"));
    parser.addOptions({today, shape, sessionOnly, synced});
    parser.addPositionalArgument(QStringLiteral("HOME"), QStringLiteral("the folder to write (empty or new)"));
    // Ends the program itself for --help or an unknown option, so what follows sees arguments that
    // parsed.
    parser.process(app);
    // showHelp() exits with code 2 and does not return, so first() further down has its one
    // argument.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    office::Layout layout;
    layout.companies = parser.value(companies).toInt();
    layout.workersPerCompany = parser.value(workers).toInt();
    layout.largeCompanyWorkers = parser.value(large).toInt();
    // The middle company is the large one: of 40, the one with index 20. With no large company the
    // index is -1, which matches no company.
    layout.largeCompany = layout.largeCompanyWorkers > 0 ? layout.companies / 2 : -1;
    layout.accounts = parser.value(accounts).toInt();
    layout.tasks = parser.value(tasks).toInt();
    const QDate day = QDate::fromString(parser.value(today), Qt::ISODate);
    const std::optional<office::Shape> chosen = office::shapeFromName(parser.value(shape));
    // toInt() gives 0 for text that is no number, so "--companies abc" is refused here just as 0
    // is.
    if (!day.isValid() || !chosen || layout.companies < 1 || layout.workersPerCompany < 0)
        return fail(QStringLiteral("a value is off; see --help"));
    const office::Generator gen(layout, parser.value(seed).toULongLong(), day);
    const QString home = QDir(parser.positionalArguments().first()).absolutePath();

    // Stands before the check for an empty folder, since this mode works on an existing home. The
    // user's id comes from the seed, so the seed the home was written with is needed for the
    // session to name the same user.
    if (parser.isSet(sessionOnly)) {
        const User user = gen.user(QDateTime::currentDateTime());
        office::rememberSession(home, user);
        if (parser.isSet(synced))
            std::printf("acknowledged %d\n", office::markAllSynced(home, user.id));
        return 0;
    }
    // Stops here rather than mixing new records into a folder that already holds something.
    if (QDir(home).exists() && !QDir(home).isEmpty())
        return fail(home + QStringLiteral(" is not empty"));
    QElapsedTimer timer;
    timer.start();
    try {
        // The callback comes after each batch of 200 and after the last one; for 2500 companies it
        // prints at 1000, 2000 and 2500. Progress goes to stderr, so stdout holds the results
        // alone.
        const office::HomeReport report = office::writeHome(home, gen, *chosen, [&](int written) {
            if (written % 1000 == 0 || written == layout.companies)
                std::fprintf(stderr, "\r%d of %d companies", written, layout.companies);
        });
        std::fprintf(stderr, "\n");
        std::printf("home %s\ncompany box %s\nbytes %lld\ncompanies %d\nworkers %lld\naccounts %d\ntasks %d\n"
                    "seconds %.1f\n",
                    qPrintable(home), qPrintable(report.companiesBox), static_cast<long long>(report.companiesBoxBytes),
                    layout.companies, static_cast<long long>(report.workers), layout.accounts, layout.tasks,
                    double(timer.elapsed()) / 1000);
        // Comes after writeHome() has closed its boxes. The later login time does not matter, as
        // the id depends on the seed alone.
        if (parser.isSet(synced))
            std::printf("acknowledged %d\n", office::markAllSynced(home, gen.user(QDateTime::currentDateTime()).id));
    } catch (const std::exception &e) {
        // Failures while writing, such as boxes that did not open at once, end as one line on
        // stderr and exit code 2.
        return fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
