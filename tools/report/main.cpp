// orlumo-report: one of the office's reports as a file, without the window.
//   orlumo-report --home DIR [--user ID] [--ltr] KIND xlsx|pdf OUT
// DIR is an application home (the ORLUMO_HOME layout); the records are those of ID, else of the
// user last signed in on that home, else the guest's. KIND is companies, documents, accounts or
// tasks. The PDF runs right to left unless --ltr is given. Exit status 0 when the file is written,
// also when the report holds no rows (an office without tasks has an empty tasks report): that is
// said on standard error, with whose records were read, so a wrong home or user shows.
#include "kovra/kovra.h"
#include "services/auth/auth_service.h"
#include "services/records/database_service.h"
#include "services/reports/report_service.h"
#include "utils/app_context.h"
#include "utils/private_files.h"
#include "utils/run_to_end.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <exception>
#include <iostream>
#include <optional>

using namespace orlumo;

namespace {

int usage()
{
    std::cerr
        << "usage: orlumo-report --home DIR [--user ID] [--ltr] companies|documents|accounts|tasks xlsx|pdf OUT\n";
    return 2;
}

void say(const QString &text)
{
    std::cout << text.toStdString() << std::endl;
}

void note(const QString &text)
{
    std::cerr << "orlumo-report: " << text.toStdString() << std::endl;
}

struct Options {
    QString home;
    std::optional<QString> user;
    bool leftToRight = false;
    QStringList positional; // kind, format, output
};

std::optional<Options> parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--home") && hasValue)
            o.home = args[++i];
        else if (a == QLatin1String("--user") && hasValue)
            o.user = args[++i];
        else if (a == QLatin1String("--ltr"))
            o.leftToRight = true;
        else if (!a.startsWith(QLatin1String("--")))
            o.positional.append(a);
        else
            return std::nullopt;
    }
    static const QStringList kinds{"companies", "documents", "accounts", "tasks"};
    if (o.home.isEmpty() || o.positional.size() != 3 || !kinds.contains(o.positional[0]) ||
        (o.positional[1] != QLatin1String("xlsx") && o.positional[1] != QLatin1String("pdf")))
        return std::nullopt;
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse(app.arguments());
    if (!options)
        return usage();
    const Options &o = *options;
    const QString kind = o.positional[0];
    const bool pdf = o.positional[1] == QLatin1String("pdf");
    const QString out = o.positional[2];

    if (!QFileInfo(o.home).isDir()) {
        say(QStringLiteral("no home folder at %1").arg(o.home));
        return 1;
    }
    AppContext::install(
        std::make_unique<AppContext>(Paths(QFileInfo(o.home).absoluteFilePath()), std::make_unique<SystemClock>()));
    AppContext &ctx = AppContext::current();
    std::optional<QString> user = o.user;
    QString whose = QStringLiteral("user %1").arg(user.value_or(QString()));
    if (!user) {
        user = AuthService::lastSignedInUserId(ctx.settings());
        if (user) {
            whose = QStringLiteral("user %1, the home's signed-in user").arg(*user);
        } else {
            whose = QStringLiteral("the guest, as nobody has signed in on this home");
            note(QStringLiteral("nobody has signed in on %1; reading the guest's records").arg(o.home));
        }
    }
    kovra::KovraImpl engine;
    DatabaseService db(ctx, engine);
    const ReportService reports(&db);
    try {
        runToEnd([](DatabaseService &d, std::optional<QString> u) -> QCoro::Task<bool> {
            co_await d.initialize(u);
            co_return true;
        }(db, user));
        const qsizetype rows =
            ReportService::rowsOf(kind, reports.records(kind, false)).value_or(QList<ReportRow>()).size();
        if (rows == 0)
            note(QStringLiteral("the %1 report holds no rows (records of %2)").arg(kind, whose));
        const QByteArray bytes = runToEnd(pdf ? reports.buildPdf(!o.leftToRight, kind) : reports.buildXlsx(kind));
        if (const std::optional<WriteFailure> failure = writeFileWhole(out, bytes, kUsualFileRights)) {
            say(QStringLiteral("cannot write %1").arg(failure->detail()));
            return 1;
        }
        say(QStringLiteral("%1: %2 bytes").arg(out).arg(bytes.size()));
        return 0;
    } catch (const std::exception &e) {
        say(QString::fromUtf8(e.what()));
        return 1;
    }
}
