/*
 * Shows stored records as plain maps and moves a backup between a JSON file and the box files. One
 * flag, taken from the arguments first, decides whether record adapters are registered and record
 * values turned into maps; until it is set, both steps do nothing. The backup commands do not look
 * at that flag: they build an application object, a temporary context, an engine and a database
 * service, wait for the boxes to open, then import or export and print the counts.
 */
#include "records.h"

#include "kovra/kovra.h"
#include "models/user.h"
#include "services/records/database_service.h"
#include "utils/app_context.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QTemporaryDir>

#include <iostream>

namespace kovractl {

using kovra::Value;

namespace {

bool g_records = false;

// Needs a value that holds an object; gives nothing when the object is not a T, so recordMapForm()
// can try one class after another.
template <typename T> std::optional<Value> mapOf(const Value &value)
{
    if (auto record = std::dynamic_pointer_cast<T>(value.toObject()))
        return Value(record->toMap());
    return std::nullopt;
}

int backupUsage()
{
    std::cerr << "usage:\n"
                 "  kovractl export --home DIR [--user ID] FILE\n"
                 "  kovractl import --home DIR [--user ID] FILE\n";
    return 2;
}

// Runs an opening to its end; its waits need the event loop.
void runToEnd(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    // The task and the locals come in as parameters, not captures: the lambda object is gone once
    // this statement ends, while the coroutine may still be waiting.
    [](QCoro::Task<> t, bool &d, std::exception_ptr &e, QEventLoop &l) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    }(std::move(task), done, error, loop);
    // A task that ends without waiting has already called quit(), which has no effect before
    // exec(); starting the loop then would wait forever.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

} // namespace

QStringList takeRecordsFlag(QStringList args)
{
    g_records = args.removeAll(QStringLiteral("--records")) > 0;
    return args;
}

void registerRecordAdapters(kovra::TypeRegistryImpl &registry)
{
    if (!g_records)
        return;
    registry.registerAdapter(std::make_shared<orlumo::CompanyAdapter>());
    registry.registerAdapter(std::make_shared<orlumo::TransactionAdapter>());
    registry.registerAdapter(std::make_shared<orlumo::AccountAdapter>());
    registry.registerAdapter(std::make_shared<orlumo::UserAdapter>());
}

std::optional<Value> recordMapForm(const Value &value)
{
    if (!g_records || !value.isObject())
        return std::nullopt;
    // A stand-in for bytes that could not be read has no map form worth showing.
    if (auto synced = std::dynamic_pointer_cast<orlumo::SyncRecord>(value.toObject());
        synced && synced->isReadFallback())
        return std::nullopt;
    if (auto m = mapOf<orlumo::Company>(value))
        return m;
    if (auto m = mapOf<orlumo::TransactionModel>(value))
        return m;
    if (auto m = mapOf<orlumo::AccountModel>(value))
        return m;
    return mapOf<orlumo::User>(value);
}

bool isBackupCommand(const QStringList &args)
{
    return !args.isEmpty() && (args[0] == QLatin1String("export") || args[0] == QLatin1String("import"));
}

int backupCommand(const QStringList &args)
{
    QString folder;
    std::optional<QString> user;
    QString file;
    // Starts behind the command. An option at the end without its value, a second file and an
    // unknown option end in the usage text; of a repeated --home the last one counts.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--home") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--user") && i + 1 < args.size())
            user = args[++i];
        else if (file.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            file = args[i];
        else
            return backupUsage();
    }
    if (folder.isEmpty() || file.isEmpty())
        return backupUsage();

    // An import is read and checked whole before any box is opened.
    std::optional<Value::Map> incoming;
    if (args[0] == QLatin1String("import")) {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly)) {
            std::cerr << "Cannot read " << file.toStdString() << ": " << in.errorString().toStdString() << "\n";
            return 2;
        }
        const QByteArray text = in.readAll();
        incoming = Value::fromJsonText(std::string_view(text.constData(), std::size_t(text.size()))).toMap();
        orlumo::DatabaseService::validateImportData(*incoming);
    }

    // QCoreApplication keeps references to argc and argv, so these locals must live as long as app
    // does.
    int argc = 1;
    char name[] = "kovractl";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*.debug=false"));
    // The tool keeps no settings of its own: a throw-away context serves the clock the retries wait on.
    QTemporaryDir scratch;
    orlumo::AppContext ctx(orlumo::Paths(scratch.path()), std::make_unique<orlumo::SystemClock>());
    kovra::KovraImpl engine;
    orlumo::DatabaseService db(ctx, engine);
    db.setDataFolder(folder);
    runToEnd(db.initialize(user));

    if (incoming) {
        db.importFromJson(*incoming);
    } else {
        const std::string text = Value(db.exportToJson()).toJsonText(2);
        // QSaveFile replaces the target at commit(); when an earlier step fails, an existing
        // backup stays as it was.
        QSaveFile out(file);
        // Portal passwords are inside: readable by the owner only, from the first byte on.
        if (!out.open(QIODevice::WriteOnly) || !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            out.write(text.data(), qint64(text.size())) != qint64(text.size()) || !out.commit()) {
            std::cerr << "Cannot write " << file.toStdString() << ": " << out.errorString().toStdString() << "\n";
            return 2;
        }
    }
    std::cout << "companies " << db.getAllCompanies(true).size() << ", tasks " << db.getAllTransactions().size()
              << ", accounts " << db.getAllAccounts().size() << "\n";
    return 0;
}

} // namespace kovractl
