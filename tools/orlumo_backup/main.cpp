// orlumo-backup: the application's backup archive without the window.
//   orlumo-backup create --home DIR [--user ID] --out FILE   archives the records and attachment files
//   orlumo-backup validate [--home DIR] FILE                  checks a file as a restore would
//   orlumo-backup restore --home DIR [--user ID] FILE         restores behind a safety copy
// DIR is an application home (the ORLUMO_HOME layout); the records are those of ID ("guest" when
// none). A home's settings give the key of older enciphered archives. Exit status 0 on success.
#include "kovra/kovra.h"
#include "services/backup/backup_manager.h"
#include "services/records/database_service.h"
#include "services/secrets/encryption_service.h"
#include "services/secrets/sealed_settings_secret_store.h"
#include "utils/app_context.h"
#include "utils/run_to_end.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <exception>
#include <iostream>
#include <optional>

using namespace orlumo;

namespace {

int usage()
{
    std::cerr << "usage:\n"
                 "  orlumo-backup create --home DIR [--user ID] --out FILE\n"
                 "  orlumo-backup validate [--home DIR] FILE\n"
                 "  orlumo-backup restore --home DIR [--user ID] FILE\n";
    return 2;
}

void say(const QString &text)
{
    std::cout << text.toStdString() << std::endl;
}

struct Options {
    QString command;
    QString home;
    std::optional<QString> user;
    QString out;
    QString file;
};

std::optional<Options> parse(const QStringList &args)
{
    if (args.size() < 2)
        return std::nullopt;
    Options o;
    o.command = args[1];
    for (int i = 2; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--home") && hasValue)
            o.home = args[++i];
        else if (a == QLatin1String("--user") && hasValue)
            o.user = args[++i];
        else if (a == QLatin1String("--out") && hasValue)
            o.out = args[++i];
        else if (o.file.isEmpty() && !a.startsWith(QLatin1String("--")))
            o.file = a;
        else
            return std::nullopt;
    }
    const bool create = o.command == QLatin1String("create");
    const bool validate = o.command == QLatin1String("validate");
    const bool restore = o.command == QLatin1String("restore");
    if (create && (o.home.isEmpty() || o.out.isEmpty() || !o.file.isEmpty()))
        return std::nullopt;
    if ((validate || restore) && (o.file.isEmpty() || !o.out.isEmpty()))
        return std::nullopt;
    if (restore && o.home.isEmpty())
        return std::nullopt;
    if (!create && !validate && !restore)
        return std::nullopt;
    return o;
}

// The finished archive goes where it was asked for, owner-only like every backup.
bool moveArchive(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (!QFile::rename(from, to)) {
        if (!QFile::copy(from, to))
            return false;
        QFile::remove(from);
    }
    return QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Options> options = parse(app.arguments());
    if (!options)
        return usage();
    const Options &o = *options;

    QTemporaryDir scratch; // a home for checking a file that belongs to none
    const QString home = o.home.isEmpty() ? scratch.path() : QFileInfo(o.home).absoluteFilePath();
    AppContext::install(std::make_unique<AppContext>(Paths(home), std::make_unique<SystemClock>()));
    AppContext &ctx = AppContext::current();

    kovra::KovraImpl engine;
    DatabaseService db(ctx, engine);
    DatabaseBackupStore store(db);
    SealedSettingsSecretStore secrets(ctx.settings(), ctx.paths().applicationSupport());
    BackupManager backups(
        ctx, store, nullptr,
        std::make_shared<EncryptionService>(std::make_shared<SecretStoreLegacyKeySource>(secrets, ctx.settings())));
    try {
        if (o.command == QLatin1String("validate")) {
            const BackupValidation result = runToEnd(backups.validateBackupFile(o.file));
            say(result.message);
            if (result.ok)
                say(QStringLiteral("attachments: %1").arg(result.attachmentsInArchive));
            return result.ok ? 0 : 1;
        }
        runToEnd([](DatabaseService &d, std::optional<QString> user) -> QCoro::Task<bool> {
            co_await d.initialize(user);
            co_return true;
        }(db, o.user));
        if (o.command == QLatin1String("create")) {
            const WrittenBackup written = runToEnd(backups.createBackupReporting(o.user));
            if (!moveArchive(written.path, o.out)) {
                QFile::remove(written.path);
                say(QStringLiteral("cannot write %1").arg(o.out));
                return 1;
            }
            say(QStringLiteral("✅ تم إنشاء النسخة الاحتياطية: ") + o.out);
            if (written.unreadableLeftOut > 0)
                say(BackupManager::leftOutText(written.unreadableLeftOut));
            return 0;
        }
        const bool restored = runToEnd(backups.restoreBackup(o.file));
        if (!restored) {
            say(backups.lastRestoreError());
            return 1;
        }
        say(QStringLiteral("✅ تم استعادة النسخة الاحتياطية بنجاح"));
        if (!backups.lastRestoreWarning().isEmpty())
            say(backups.lastRestoreWarning());
        return 0;
    } catch (const std::exception &e) {
        say(QString::fromUtf8(e.what()));
        return 1;
    }
}
