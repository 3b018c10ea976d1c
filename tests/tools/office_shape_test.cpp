// The office generator behind the benchmarks and office_home: records of their own (a repeated name
// or number would make decoding look cheaper than an office's data does), stable for a seed, dates
// spread around the day; a written home starts the application signed in.
#include "support/fixture.h"

#include "kovra/kovra.h"
#include "models/company_entries.h"
#include "office_home/office_shape.h"
#include "services/auth/auth_service.h"
#include "services/records/database_service.h"
#include "utils/paths.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <map>

using namespace orlumo;
using kovra::Value;

namespace {

// A fixed day keeps the date checks the same whenever they run. The test that starts the
// application generates around the current date instead, since the application goes by the real
// day.
const QDate kToday(2026, 3, 15);

// The large company is named by its index: company 60 gets 150 workers, and the others the
// layout's usual 20, which the first test counts on.
office::Layout smallOffice()
{
    office::Layout l;
    l.companies = 120;
    l.largeCompany = 60;
    l.largeCompanyWorkers = 150;
    l.accounts = 40;
    l.tasks = 40;
    return l;
}

// Luhn's check, from the last digit leftwards. An empty text sums to 0 and would pass, so the
// callers match the ten-digit pattern first.
bool luhnValid(const QString &number)
{
    int sum = 0;
    for (qsizetype i = 0; i < number.size(); ++i) {
        int d = number.at(number.size() - 1 - i).digitValue() * (i % 2 == 1 ? 2 : 1);
        // A doubled digit above 9 counts as the sum of its digits, which is the same as taking 9
        // away: 7 doubles to 14 and adds 5. For 1000000008 the last digit adds 8 and the first,
        // doubled, adds 2, giving 10, so it is valid.
        sum += d > 9 ? d - 9 : d;
    }
    return sum % 10 == 0;
}

// Counts values and remembers any seen twice.
struct Distinct {
    QSet<QString> seen;
    QStringList twice;
    // The value is recorded in twice at every sighting after the first, so a value met three times
    // is listed two times.
    void add(const QString &v)
    {
        if (seen.contains(v))
            twice << v;
        seen.insert(v);
    }
};

} // namespace

class OfficeShapeTest : public test::OrlumoTest {};

TEST_F(OfficeShapeTest, EveryPersonNumberPasswordAndRecordIsItsOwn)
{
    const office::Generator gen(smallOffice(), 7, kToday);
    // Values added under one name must differ from each other wherever they come from: "phone"
    // takes owners and workers together, and "record id" takes companies, accounts and tasks.
    std::map<std::string, Distinct> fields;
    const QRegularExpression iqama(QStringLiteral("^2\\d{9}$")), ownerId(QStringLiteral("^1\\d{9}$")),
        phone(QStringLiteral("^05\\d{8}$"));
    int workers = 0;
    for (int i = 0; i < gen.layout().companies; ++i) {
        const auto c = gen.company(i);
        fields["company name"].add(c->name);
        fields["record id"].add(c->recordId);
        fields["phone"].add(c->ownerPhone);
        EXPECT_TRUE(ownerId.match(c->ownerId).hasMatch() && luhnValid(c->ownerId)) << c->ownerId.toStdString();
        fields["owner id"].add(c->ownerId);
        for (const Value::Map &login : c->ownerExtra)
            fields["password"].add(entries::text(login, QStringLiteral("password")));
        for (const Value::Map &licence : c->companyData)
            fields["licence number"].add(entries::text(licence, QStringLiteral("number")));
        EXPECT_EQ(int(c->workers.size()), i == 60 ? 150 : 20);
        for (const Value::Map &w : c->workers) {
            ++workers;
            const QString number = entries::text(w, QStringLiteral("iqama"));
            EXPECT_TRUE(iqama.match(number).hasMatch() && luhnValid(number)) << number.toStdString();
            fields["worker name"].add(entries::text(w, QStringLiteral("name")));
            fields["iqama"].add(number);
            fields["phone"].add(entries::text(w, QStringLiteral("phone")));
            EXPECT_TRUE(phone.match(entries::text(w, QStringLiteral("phone"))).hasMatch());
            // The passport is read as the first of the worker's documents, so the generator has to
            // keep it in that place.
            const Value::Map passport = w.value("documents").toList().at(0).toMap();
            fields["passport"].add(entries::text(passport, QStringLiteral("number")));
        }
    }
    for (int i = 0; i < gen.layout().accounts; ++i)
        fields["record id"].add(gen.account(i)->recordId);
    for (int i = 0; i < gen.layout().tasks; ++i)
        fields["record id"].add(gen.task(i)->recordId);

    // Of the 120 companies, 119 have 20 workers and one has 150, which makes 2530. It also shows
    // that the loops above really visited the workers.
    EXPECT_EQ(workers, 119 * 20 + 150);
    for (const auto &[name, distinct] : fields)
        EXPECT_TRUE(distinct.twice.isEmpty()) << name << " repeats: " << distinct.twice.join(u' ').toStdString();
    EXPECT_EQ(fields["worker name"].seen.size(), workers);
}

TEST_F(OfficeShapeTest, ExpiriesSpreadOverThreeYearsAroundTheDay)
{
    const office::Generator gen(smallOffice(), 7, kToday);
    int dated = 0, expired = 0, within90 = 0;
    for (int i = 0; i < gen.layout().companies; ++i) {
        const auto company = gen.company(i);
        for (const Value::Map &w : company->workers) {
            const std::optional<QDate> expiry = entries::dateOf(w.value("expiry"));
            // Workers without an expiry are left out of the total too, so the shares below are of
            // dated workers.
            if (!expiry)
                continue;
            ++dated;
            const qint64 days = kToday.daysTo(*expiry);
            EXPECT_LE(std::abs(days), 548);
            // A comparison adds 0 or 1. An expiry on the day itself gives 0 days, which counts as
            // due, not as expired.
            expired += days < 0;
            within90 += days >= 0 && days <= 90;
        }
    }
    // Uniform over three years: about half expired, about one in twelve due within 90 days.
    EXPECT_NEAR(double(expired) / dated, 0.5, 0.05);
    // The days run from 548 before to 548 after, with the day itself between: 1097 in all. Days 0
    // to 90 are 91 of them, a share of about 0.083.
    EXPECT_NEAR(double(within90) / dated, 91.0 / 1097, 0.03);
    for (int i = 0; i < gen.layout().companies; ++i) {
        const QDate updated = gen.company(i)->updatedAt->toQDateTime().date();
        EXPECT_TRUE(updated <= kToday && updated >= kToday.addYears(-3)) << updated.toString().toStdString();
    }
}

TEST_F(OfficeShapeTest, ASeedAlwaysGivesTheSameRecordsInAnyOrder)
{
    const office::Generator a(smallOffice(), 7, kToday);
    const office::Generator b(smallOffice(), 7, kToday);
    const office::Generator other(smallOffice(), 8, kToday);
    const auto late = b.company(90); // made before the ones before it
    // The pointers are dereferenced to compare the records' contents; the two generators hand out
    // separate objects.
    EXPECT_TRUE(*a.company(90) == *late);
    EXPECT_TRUE(*a.account(3) == *b.account(3));
    EXPECT_TRUE(*a.task(3) == *b.task(3));
    // Another seed must change the record, or the equalities above would also hold for a generator
    // that ignored its seed.
    EXPECT_FALSE(*a.company(90) == *other.company(90));
}

TEST_F(OfficeShapeTest, AWrittenHomeStartsSignedInWithItsRecords)
{
    const office::Generator gen(smallOffice(), 7, kToday);
    const office::HomeReport report = office::writeHome(home(), gen, office::Shape::Office);
    EXPECT_GT(report.companiesBoxBytes, 0);
    EXPECT_TRUE(report.companiesBox.startsWith(paths().applicationSupport()));

    // The home was written after the fixture had set up its settings, so they are read again
    // before the session is looked for.
    settings().reload();
    AuthService auth(ctx());
    std::optional<User> user;
    // A QCoro task starts running at once, and no event loop turns here, so the restore has to
    // finish within this call. The check for readiness below confirms that before user is read.
    auto restoring = [&]() -> QCoro::Task<> { user = co_await auth.restoreSession(); }();
    ASSERT_TRUE(restoring.isReady());
    ASSERT_TRUE(user.has_value());
    EXPECT_FALSE(auth.isSessionExpired());

    // Declared before the database service that uses it, so it is destroyed after it.
    kovra::KovraImpl engine;
    DatabaseService db(ctx(), engine);
    auto opening = db.initialize(user->id);
    ASSERT_TRUE(opening.isReady());
    const auto companies = db.getAllCompanies(true);
    ASSERT_EQ(int(companies.size()), gen.layout().companies);
    office::Generator placed = gen; // attachment paths point into the home written
    placed.setAttachmentRoot(paths().applicationSupport() + QStringLiteral("/orlumo/companies"));
    // Position 5 is compared with the generator's company 5, so this also shows that the box gives
    // companies back in the order they were made; the next check finds the large one at 60 in the
    // same way.
    EXPECT_TRUE(*companies[5] == *placed.company(5)) << "the box holds what the generator made, under add()'s keys";
    EXPECT_EQ(companies[60]->workers.size(), 150u);
    EXPECT_EQ(int(db.getAllAccounts().size()), gen.layout().accounts);
    // The generator's tasks are stored as the database's transactions.
    EXPECT_EQ(int(db.getAllTransactions().size()), gen.layout().tasks);
}

// The application's own measurement on such a home: start-up, every section, the largest company.
TEST_F(OfficeShapeTest, TheApplicationReportsStartUpAndSectionsOnAGeneratedHome)
{
    // With 30 companies the index 60 would point past the end, so the large company moves to 10.
    office::Layout layout = smallOffice();
    layout.companies = 30;
    layout.largeCompany = 10;
    const office::Generator gen(layout, 7, QDate::currentDate());
    office::writeHome(home(), gen, office::Shape::Office);
    const QString measures = home() + QStringLiteral("/measure.txt");

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLUMO_HOME"), home());
    // Names the file read back below. The wait further down relies on the exit setting, as nothing
    // here closes the window.
    env.insert(QStringLiteral("ORLUMO_MEASURE"), measures);
    env.insert(QStringLiteral("ORLUMO_MEASURE_EXIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORLUMO_MEASURE_SETTLE_MS"), QStringLiteral("50"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The last check reads the log in this form: seconds since the process began with three
    // decimals, the category, then the message, as in "1.234 orlumo.startup loading done".
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category} %{message}"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(ORLUMO_BINARY_DIR "/orlumo"), {});
    // A blocking wait will do, because no server in this process has to answer the application.
    ASSERT_TRUE(app.waitForFinished(600'000));
    EXPECT_EQ(app.exitCode(), 0);

    QFile f(measures);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::map<QString, double> m;
    // A measure is a name and a number with one space between; other lines, such as the empty
    // piece after the final line break, are skipped.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (const QList<QByteArray> parts = line.split(' '); parts.size() == 2)
            m[QString::fromUtf8(parts[0])] = parts[1].toDouble();
    for (const char *key : {"main", "ring", "loading", "dashboard", "rss_kb", "accounts", "due", "tasks", "companies",
                            "details", "editor", "editor_workers", "back_to_list", "done"})
        EXPECT_TRUE(m.count(QString::fromLatin1(key))) << key << " missing";
    // No server is configured here, so "Sync now" has nothing to press.
    for (const auto &[key, value] : m)
        EXPECT_FALSE(key.endsWith(QLatin1String(".timeout")) ||
                     (key.endsWith(QLatin1String(".missing")) && key != QLatin1String("sync_now.missing")))
            << qPrintable(key);
    // The start-up marks must come in this order. The last pair may be equal, since the dashboard
    // can show in the same instant that loading ends.
    EXPECT_LT(m["main"], m["ring"]);
    EXPECT_LT(m["ring"], m["loading"]);
    EXPECT_LE(m["loading"], m["dashboard"]);
    EXPECT_GE(m["dashboard.stall"], 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("(?m)^\\s*\\d+\\.\\d{3} orlumo\\.startup loading done"))
                    .match(QString::fromUtf8(app.readAllStandardError()))
                    .hasMatch());
}
