/*
 * Carries an update from the server's feed to the hand-over that installs it. scheduleUpdateCheck
 * reads the feed, stores the offer as the pending record in the settings and, when it is signed
 * and no install is running, gives it to performSilentUpdate, which backs up, downloads, checks
 * and installs. A stored record is installed through installFromRecord instead; both end in
 * verifiedInstall. They share the _installing flag, which admits one of them at a time, and
 * _lastRefusal, the text of the last signature refusal. Hashing, unpacking and feed parsing run on
 * the work pool.
 */
#include "services/update/update_service.h"
#include "services/app/neighbours.h"
#include "services/status/system_status_service_interface.h"

#include "formats/zip_unpack.h"
#include "services/app/platform_info.h"
#include "services/backup/backup_manager.h"
#include "services/server/api_service.h"
#include "services/update/update_feed.h"
#include "services/update/update_process.h"
#include "services/update/update_scripts.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/http_client.h"
#include "utils/installed.h"
#include "utils/logging.h"
#include "utils/private_files.h"
#include "utils/work_pool.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

namespace orlumo {

namespace {

// The whole pending update is one JSON text under this key: a save replaces all of it, and
// removing the key is what clears it.
const QString kPendingKey = QStringLiteral("pending_update_info");
const QString kAutoUpdateKey = QStringLiteral("auto_update_enabled");
const QString kLastCheckKey = QStringLiteral("last_update_check");

// The last check's time is read back with the same format, so the two must change together.
QString iso(const QDateTime &t)
{
    return t.toString(Qt::ISODateWithMs);
}

// An address as logs and error texts may show it: no user, query or fragment.
QString shown(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

QString withoutQuery(QString text, const QUrl &url)
{
    // An error text may quote the address in its readable or its encoded form, so both are
    // replaced. A query can carry a token, and these texts reach the log and the reason shown for
    // a failed check.
    text.replace(url.toString(), shown(url));
    text.replace(url.toString(QUrl::FullyEncoded), shown(url));
    return text;
}

// Turns a failed settings write into an exception, so a sequence that relies on the value stops
// there instead of going on with the old one.
void put(bool written, const QString &key)
{
    if (!written)
        throw std::runtime_error(("the setting " + key + " could not be written").toStdString());
}

} // namespace

// Marks the one install slot as taken for as long as the coroutine holding it lives, so each
// co_return and each exception frees it. It does not look at the flag itself: callers test
// _installing first, with no await between the test and the guard, because another install could
// slip in during one.
struct UpdateService::InstallGuard {
    explicit InstallGuard(bool &flag) : _flag(flag) { _flag = true; }
    ~InstallGuard() { _flag = false; }
    bool &_flag;
};

UpdateService::UpdateService(AppContext &ctx, UpdateServiceSetup setup, QObject *parent)
    : QObject(parent), _ctx(ctx), _setup(std::move(setup))
{
}

UpdateService::~UpdateService()
{
    Installed<UpdateService>::release(this);
}

UpdateService *UpdateService::instance()
{
    return Installed<UpdateService>::current();
}

void UpdateService::setInstance(UpdateService *service)
{
    Installed<UpdateService>::set(service);
}

// A collaborator given in the setup wins; otherwise the shared one is looked up at each call and
// not kept. status, backups and process below follow the same rule.
PlatformInfo &UpdateService::platform() const
{
    return _setup.platform ? *_setup.platform : PlatformInfo::instance();
}

SystemStatusServiceInterface &UpdateService::status() const
{
    return _setup.status ? *_setup.status : Neighbours::systemStatus();
}

BackupManager &UpdateService::backups() const
{
    return _setup.backups ? *_setup.backups : BackupManager::instance();
}

UpdateProcess &UpdateService::process() const
{
    return _setup.process ? *_setup.process : UpdateProcess::instance();
}

// The setup's value wins over the platform of the build, so the script and file names of either
// system can be produced on the other.
bool UpdateService::windows() const
{
#ifdef Q_OS_WIN
    return _setup.windows.value_or(true);
#else
    return _setup.windows.value_or(false);
#endif
}

// The object is made anew for each use. It holds just references to the three services passed
// here, so nothing is lost between calls.
PreUpdateBackup UpdateService::preUpdateBackup() const
{
    return PreUpdateBackup(_ctx, backups(), status());
}

QCoro::Task<> UpdateService::addEvent(QString message, QString source, QString level)
{
    auto adding = status().addEvent(QStringLiteral("update"), message, source, level);
    co_await std::move(adding);
}

// ---- feed and checks

QCoro::Task<QString> UpdateService::getCurrentVersion()
{
    auto reading = platform().installedVersion();
    const InstalledVersion v = co_await std::move(reading);
    co_return v.version;
}

QCoro::Task<qint64> UpdateService::getCurrentVersionCode()
{
    auto reading = platform().installedVersion();
    const InstalledVersion v = co_await std::move(reading);
    // A build number that is no decimal integer counts as 0, so any positive code in the feed is
    // then newer.
    co_return decimalInteger(v.buildNumber.trimmed()).value_or(0);
}

// An empty QUrl stands for "no usable address", which readFeed reports as NoServer. That covers a
// missing setting as well as an address that is refused below.
QUrl UpdateService::feedUrl() const
{
    QString base =
        _ctx.settings().getString(QString::fromLatin1(ApiService::serverBaseUrlKey)).value_or(QString()).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    if (base.isEmpty())
        return {};
    const QUrl url(base + QLatin1String(kFeedPath), QUrl::StrictMode);
    if (!isSecureOrLoopback(url) || !url.userInfo().isEmpty() || url.hasQuery())
        return {};
    return url;
}

QString UpdateCheck::reason(bool english) const
{
    // detail is appended for the two cases where it helps the reader, the network error and the
    // status number. The other cases have a fixed sentence.
    switch (failure) {
    case Failure::None:
        return {};
    case Failure::NoServer:
        return english ? QStringLiteral("no update server is set") : QStringLiteral("لم يُضبط خادم التحديثات");
    case Failure::Unreachable:
        return (english ? QStringLiteral("the update server could not be reached: ")
                        : QStringLiteral("تعذر الوصول إلى خادم التحديثات: ")) +
               detail;
    case Failure::BadStatus:
        return (english ? QStringLiteral("the update server answered with status ")
                        : QStringLiteral("ردّ خادم التحديثات بالرمز ")) +
               detail;
    case Failure::BadFeed:
        // The parser's words are for the log only.
        return english ? QStringLiteral("the update feed could not be read")
                       : QStringLiteral("تعذرت قراءة ملف التحديثات");
    case Failure::Refused:
        return english ? QStringLiteral("the update server answered with an error instead of the update feed")
                       : QStringLiteral("ردّ خادم التحديثات بخطأ بدل ملف التحديثات");
    case Failure::TooLarge:
        return english ? QStringLiteral("the update feed is larger than it may be (over %1 MB)")
                             .arg(UpdateService::kMaxFeedBytes / (1024 * 1024))
                       : QStringLiteral("ملف التحديثات أكبر مما يُقبل (أكثر من %1 ميغابايت)")
                             .arg(UpdateService::kMaxFeedBytes / (1024 * 1024));
    }
    return {};
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkForUpdates()
{
    auto reading = readFeed();
    const UpdateCheck check = co_await std::move(reading);
    // The failure is dropped here: nothing is returned both when there is no newer version and
    // when the check failed. Callers that must tell the two apart use readFeed.
    co_return check.offer;
}

QCoro::Task<std::optional<QList<QSslCertificate>>> UpdateService::trusted()
{
    // exchange empties the function while it is called, so the authorities are read once, at first
    // need. Later callers wait on the same future, or get its result at once when it has ended.
    if (_setup.trustedAtFirstUse)
        _trustedReading = std::exchange(_setup.trustedAtFirstUse, nullptr)();
    if (_trustedReading.isValid()) {
        // A copy: the service may be gone when the reading ends.
        QFuture<std::optional<QList<QSslCertificate>>> reading = _trustedReading;
        co_return co_await reading;
    }
    // Reached when the setup gave no reading function, since a default-made future is not valid.
    co_return _setup.trusted;
}

QDateTime UpdateService::clockNow() const
{
    return _ctx.clock().now();
}

// There are three outcomes: a failure, an offer, or neither, which means nothing new. Exceptions
// are turned into a failure too, so callers look at the result and need no try of their own.
QCoro::Task<UpdateCheck> UpdateService::readFeed()
{
    using Failure = UpdateCheck::Failure;
    UpdateCheck check;
    try {
        auto readingCode = getCurrentVersionCode();
        // Read before the request because it is used twice: as the default for a feed without a
        // code, and as the number an offer has to exceed.
        const qint64 installedCode = co_await std::move(readingCode);
        const QUrl url = feedUrl();
        if (!url.isValid()) {
            qCDebug(lcBackup) << "update feed: no usable server address";
            check.failure = Failure::NoServer;
            co_return check;
        }
        QNetworkRequest request(url);
        request.setRawHeader("Cache-Control", "no-cache");
        request.setRawHeader("Pragma", "no-cache");
        auto readingTrusted = trusted();
        const std::optional<QList<QSslCertificate>> authorities = co_await std::move(readingTrusted);
        auto client = std::make_shared<HttpClient>(_ctx.clock(), authorities);
        auto sending = client->sendCapped(kFeedLimitMs, kMaxFeedBytes, QByteArrayLiteral("GET"), request);
        const HttpReply reply = co_await std::move(sending);
        // Tested before the status, since a request that failed on the way may have no status at
        // all. Going over the size limit is told apart from the server not being reached.
        if (reply.failed()) {
            check.failure = reply.tooLarge ? Failure::TooLarge : Failure::Unreachable;
            check.timedOut = reply.failure == HttpReply::Failure::TimedOut;
            check.detail = withoutQuery(reply.error, url);
            qCDebug(lcBackup).noquote() << "update feed:" << check.detail;
            co_return check;
        }
        // Only 200 carries a feed. Another success such as 204 is reported as a bad status,
        // because its body would not be one.
        if (reply.status != 200) {
            check.failure = Failure::BadStatus;
            check.detail = QString::number(reply.status);
            qCDebug(lcBackup).noquote() << "update feed: status" << check.detail;
            co_return check;
        }
        auto readingVersion = getCurrentVersion();
        const QString installedVersion = co_await std::move(readingVersion);
        // Read on the pool: the window never waits on a feed's text, whatever its size within the limit.
        QFuture<UpdateCheck> parsing = QtConcurrent::run(
            &workPool(), [body = reply.body, type = reply.contentType, installedVersion, installedCode] {
                UpdateCheck parsed;
                // Caught inside the pool's function so that a parser error arrives as BadFeed. Let
                // out, it would reach the outer catch and be reported as an unreachable server.
                // The function works on copies and does not touch the service.
                try {
                    const nlohmann::ordered_json feed = decodeFeedBody(body, type);
                    // Asked before parsing: an error answer normally has no "windows" entry, so
                    // parseUpdateInfo would return nothing and the refusal would pass for "no
                    // update".
                    if (const std::optional<QString> refusal = feedRefusal(feed)) {
                        parsed.failure = Failure::Refused;
                        parsed.detail = *refusal;
                        return parsed;
                    }
                    parsed.offer = parseUpdateInfo(feed, installedVersion, installedCode);
                } catch (const std::exception &e) {
                    parsed.failure = Failure::BadFeed;
                    parsed.detail = QString::fromUtf8(e.what());
                }
                return parsed;
            });
        const UpdateCheck parsed = co_await std::move(parsing);
        if (parsed.failed()) {
            check.failure = parsed.failure;
            check.detail = parsed.detail;
            qCDebug(lcBackup).noquote() << (parsed.failure == Failure::Refused
                                                ? QStringLiteral("update feed: the server answered an error: ")
                                                : QStringLiteral("خطأ في تحليل معلومات التحديث: ")) +
                                               check.detail;
            co_return check;
        }
        std::optional<UpdateInfo> info = parsed.offer;
        // Only a greater build number is an offer, and the version text plays no part: with 120
        // installed, a feed code of 120 gives nothing and 121 gives an offer.
        if (info && info->versionCode > installedCode) {
            // port() is -1 when the address names none. So the sender is shown as "host" for a
            // default port and "host:8443" for a named one.
            info->offeredBy = url.port() >= 0 ? url.host() + u':' + QString::number(url.port()) : url.host();
            check.offer = info;
        }
        co_return check;
    } catch (...) {
        // Starts again from an empty result, so nothing filled in before the exception stays
        // beside the failure.
        check = {};
        check.failure = Failure::Unreachable;
        check.detail = exceptionText(std::current_exception());
        qCDebug(lcBackup).noquote() << "update feed:" << check.detail;
        co_return check;
    }
}

bool UpdateService::isAutoUpdateEnabled() const
{
    // A setting that was never written counts as on.
    return _ctx.settings().getBool(kAutoUpdateKey).value_or(true);
}

void UpdateService::setAutoUpdateEnabled(bool enabled)
{
    put(_ctx.settings().setBool(kAutoUpdateKey, enabled), kAutoUpdateKey);
}

QCoro::Task<> UpdateService::scheduleUpdateCheck(QString source, bool force)
{
    // This is the person's own switch. The offer carries a second one, set by the feed and tested
    // further down, and both must be on for an install without asking.
    if (!isAutoUpdateEnabled())
        co_return;
    auto checking = addEvent(QStringLiteral("جاري فحص التحديثات..."), source);
    co_await std::move(checking);

    const QDateTime now = _ctx.clock().now();
    if (!force) {
        // A value that is no time counts as never checked, so it cannot block every later check.
        const QDateTime last =
            QDateTime::fromString(_ctx.settings().getString(kLastCheckKey).value_or(QString()), Qt::ISODateWithMs);
        // The division drops the rest: 86399 seconds give 23 and the check is skipped, 86400 give
        // 24 and it runs.
        if (last.isValid() && last.secsTo(now) / 3600 < 24)
            co_return;
    }
    // Written before the request goes out, so a check that fails also counts, and the next one
    // that is not forced comes a day later.
    put(_ctx.settings().setString(kLastCheckKey, iso(now)), kLastCheckKey);

    auto reading = readFeed();
    const UpdateCheck check = co_await std::move(reading);
    if (check.failed()) {
        // A feed that could not be read is no "nothing new": the health score must see it.
        auto failed =
            addEvent(QStringLiteral("فشل فحص التحديثات: ") + check.reason(false), source, QStringLiteral("error"));
        co_await std::move(failed);
        co_return;
    }
    const std::optional<UpdateInfo> &info = check.offer;
    if (!info) {
        auto none = addEvent(QStringLiteral("لا يوجد تحديث جديد"), source);
        co_await std::move(none);
        co_return;
    }
    auto found = addEvent(QStringLiteral("تم اكتشاف تحديث جديد v") + info->version, source);
    co_await std::move(found);
    // Saved before the tests below, so an offer that will not be installed automatically can still
    // be read as the pending update.
    savePendingUpdateInfo(*info);
    if (!info->autoUpdateEnabled)
        co_return;
    // Stops before any download: without a signature the package could not pass the later check,
    // and installing it is left to a person's choice.
    if (info->signature.trimmed().isEmpty()) {
        auto holding = holdUnsignedOffer(*info, source);
        co_await std::move(holding);
        co_return;
    }
    if (_installing) {
        // Recorded as pending; the install that runs goes on alone.
        qCDebug(lcBackup) << "update: an install is running; the offer stays pending";
        co_return;
    }
    auto pipeline = performSilentUpdate(*info, source);
    co_await std::move(pipeline);
}

// Nothing stored gives nullopt, but a stored text that is no JSON object throws. Callers have to
// allow for that exception.
std::optional<QJsonObject> UpdateService::storedRecord() const
{
    const std::optional<QString> text = _ctx.settings().getString(kPendingKey);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("pending_update_info is not a JSON object");
    return doc.object();
}

QCoro::Task<std::optional<QJsonObject>> UpdateService::getPendingUpdateInfo()
{
    co_return storedRecord();
}

QCoro::Task<std::optional<QJsonObject>> UpdateService::getReadyUpdateInfo()
{
    const std::optional<QJsonObject> record = storedRecord();
    if (!record)
        co_return std::nullopt;
    const qint64 code = decimalInteger(recordText(*record, QStringLiteral("version_code"))).value_or(0);
    auto readingCode = getCurrentVersionCode();
    const qint64 installed = co_await std::move(readingCode);
    // The installed program has caught up with the record, so it is finished and removed. With 121
    // installed, a record for 121 or lower is cleared. An unreadable code counts as 0 and is
    // cleared as well.
    if (code <= installed) {
        auto clearing = clearPendingUpdate();
        co_await std::move(clearing);
        co_return std::nullopt;
    }
    const QString path = recordText(*record, QStringLiteral("filePath"));
    // A record without a path is an offer not yet downloaded: it is not ready, but it stays. A
    // record whose named file has vanished is cleared below instead.
    if (path.isEmpty())
        co_return std::nullopt;
    if (QFileInfo(path).isFile())
        co_return record;
    auto clearing = clearPendingUpdate();
    co_await std::move(clearing);
    co_return std::nullopt;
}

QCoro::Task<> UpdateService::clearPendingUpdate()
{
    put(_ctx.settings().remove(kPendingKey), kPendingKey);
    co_return;
}

std::optional<QString> UpdateService::keptDownload(const UpdateInfo &info) const
{
    const std::optional<QJsonObject> old = storedRecord();
    if (!old)
        return std::nullopt;
    const QString oldPath = recordText(*old, QStringLiteral("filePath"));
    // Only a file of the same version is kept. Seeing the same offer again at the next check then
    // does not forget a finished download, while a newer version does not inherit the older
    // package.
    if (recordText(*old, QStringLiteral("version")) == info.version && !oldPath.isEmpty() &&
        QFileInfo(oldPath).isFile())
        return oldPath;
    return std::nullopt;
}

void UpdateService::savePendingUpdateInfo(const UpdateInfo &info, std::optional<QString> filePath,
                                          bool manualInstallRequired, std::optional<QString> reason,
                                          std::optional<QString> signatureCheck)
{
    // Only the path is carried over from the old record. The manual-install fields are written as
    // passed, so a call that leaves them out resets them to false and null.
    if (!filePath)
        filePath = keptDownload(info);
    const auto record =
        buildPendingUpdateInfo(info, filePath, _ctx.clock().now(), manualInstallRequired, reason, signatureCheck);
    put(_ctx.settings().setString(kPendingKey, QString::fromStdString(record.dump())), kPendingKey);
}

// ---- the automatic pipeline

QCoro::Task<> UpdateService::performSilentUpdate(UpdateInfo info, QString source)
{
    // Held to the end, including the delay before a ZIP update ends the application, so no other
    // install can begin in between.
    InstallGuard guard(_installing);
    SettingsStore &settings = _ctx.settings();
    std::optional<QString> filePath;
    // Tells the handler below how far the work got. From the hand-over on, a failure is recorded
    // with the downloaded file's path; before that it is recorded without one.
    bool installing = false;
    // C++ does not allow co_await inside a catch block, so the exception is carried out of it and
    // the rollback is awaited afterwards.
    std::exception_ptr failure;
    try {
        auto readingVersion = getCurrentVersion();
        const QString version = co_await std::move(readingVersion);
        auto readingCode = getCurrentVersionCode();
        const qint64 code = co_await std::move(readingCode);
        // Notes what was installed before the update began. A successful hand-over removes these
        // three keys; rollback leaves them in place.
        put(settings.setString(QStringLiteral("backup_version"), version), QStringLiteral("backup_version"));
        put(settings.setInt(QStringLiteral("backup_version_code"), code), QStringLiteral("backup_version_code"));
        put(settings.setString(QStringLiteral("backup_timestamp"), iso(_ctx.clock().now())),
            QStringLiteral("backup_timestamp"));
        auto backingUp = createAutoBackupBeforeUpdate();
        // A backup that fails does not stop the update: create reports it as a warning event and
        // returns.
        co_await std::move(backingUp);

        auto downloading = downloadUpdate(info);
        filePath = co_await std::move(downloading);
        if (!filePath) {
            auto rolling = rollback(QStringLiteral("فشل تنزيل التحديث"), source, std::nullopt, true, info);
            co_await std::move(rolling);
            co_return;
        }
        auto downloaded = addEvent(QStringLiteral("اكتمل تنزيل التحديث v") + info.version, source);
        co_await std::move(downloaded);
        // The path is recorded before the signature check, so the finished download is known even
        // if the application ends during the check.
        savePendingUpdateInfo(info, *filePath);
        // Only the maker's signature lets a package in without asking: the server alone is not enough.
        auto checking = checkSignatureOf(*filePath, info.signature);
        const PackageSignature signature = co_await std::move(checking);
        // verifiedInstall checks the signature again. Checking here first gives a refusal its own
        // message and the "does_not_hold" mark in the record, which the general install failure
        // below does not set.
        if (signature != PackageSignature::Holds) {
            _lastRefusal = packageSignatureText(signature);
            auto rolling = rollback(QStringLiteral("توقيع التحديث لا يصح"), source, filePath, true, info,
                                    QString::fromLatin1(kSignatureDoesNotHold));
            co_await std::move(rolling);
            co_return;
        }

        installing = true;
        put(settings.setString(QStringLiteral("updating_to_version"), info.version),
            QStringLiteral("updating_to_version"));
        // Set before the hand-over and taken away again on both ways out, by the success path or
        // by rollback. If it is still there at a later start, the process ended in between.
        put(settings.setBool(QStringLiteral("update_in_progress"), true), QStringLiteral("update_in_progress"));
        auto handing = verifiedInstall(*filePath, info.sha256, info.signature, false);
        // For a ZIP or EXE package true means that the script was started. The program's files are
        // replaced later, once this process has ended.
        const bool ok = co_await std::move(handing);
        // verifiedInstall turns its exceptions into false, so this covers a changed file and a
        // script that did not start as well as a failed installer.
        if (!ok) {
            auto rolling = rollback(QStringLiteral("فشل تثبيت التحديث"), source, filePath, true, info);
            co_await std::move(rolling);
            co_return;
        }
        // These removals are not checked, unlike the writes around them: the hand-over has already
        // happened, and a leftover key must not turn it into a failure.
        for (const char *key :
             {"backup_version", "backup_version_code", "backup_timestamp", "update_in_progress", "updating_to_version"})
            settings.remove(QString::fromLatin1(key));
        put(settings.setString(QStringLiteral("last_successful_update"), iso(_ctx.clock().now())),
            QStringLiteral("last_successful_update"));
        auto done = addEvent(QStringLiteral("نجح تثبيت التحديث v") + info.version, source);
        co_await std::move(done);
        auto clearing = clearPendingUpdate();
        co_await std::move(clearing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = exceptionText(failure);
        auto rolling =
            installing
                ? rollback(QStringLiteral("حدث خطأ أثناء التثبيت: ") + text, source, filePath, true, info)
                : rollback(QStringLiteral("خطأ عام في عملية التحديث: ") + text, source, std::nullopt, true, info);
        co_await std::move(rolling);
        co_return;
    }
    // Reached only after a successful hand-over, as the refusals above have returned. It stands
    // after the try block, so the record is already cleared when the application is told to end.
    if (info.installerType == QLatin1String("zip")) {
        auto ending = endAfterHandOver();
        co_await std::move(ending);
    }
}

QCoro::Task<> UpdateService::endAfterHandOver()
{
    // The copy script waits for this process to end before it touches the program's files.
    co_await _ctx.clock().wait(kExitDelayMs);
    process().exitApplication(0);
}

QCoro::Task<> UpdateService::holdUnsignedOffer(UpdateInfo info, QString source)
{
    _lastRefusal = packageSignatureText(PackageSignature::Missing);
    qCWarning(lcBackup).noquote() << "update" << info.version << "offered by" << info.offeredBy
                                  << "is not signed: not installed without the person's choice";
    // No path is passed, so a file downloaded earlier for this version stays in the record. The
    // manual flag and the "unsigned" mark record why the offer waits, and installUnverifiedUpdate
    // is the call that takes it further.
    savePendingUpdateInfo(info, std::nullopt, true, QStringLiteral("التحديث غير موقّع من صانع البرنامج"),
                          QString::fromLatin1(kUnsignedPackage));
    auto adding = addEvent(QStringLiteral("تحديث غير موقّع v") + info.version + QStringLiteral(" من ") + info.offeredBy +
                               QStringLiteral(": لم يُثبَّت تلقائيًا"),
                           source, QStringLiteral("warning"));
    co_await std::move(adding);
}

// Puts no program files back: it notes the failure and its time, removes the in-progress marks and
// saves the offer again as one to install by hand. Its own exceptions end in the log, so the
// pipeline can await it as its last step without a further handler.
QCoro::Task<> UpdateService::rollback(QString message, QString source, std::optional<QString> filePath, bool markManual,
                                      std::optional<UpdateInfo> info, std::optional<QString> signatureCheck)
{
    std::exception_ptr failure;
    try {
        SettingsStore &settings = _ctx.settings();
        // The results of these writes are ignored on purpose of order: one that fails does not
        // keep the marks from being removed or the offer from being saved.
        settings.setString(QStringLiteral("last_update_failure"), message);
        settings.setString(QStringLiteral("last_update_failure_time"), iso(_ctx.clock().now()));
        settings.remove(QStringLiteral("update_in_progress"));
        settings.remove(QStringLiteral("updating_to_version"));
        if (markManual && info)
            savePendingUpdateInfo(*info, filePath, true, message, signatureCheck);
        auto adding = addEvent(message, source, QStringLiteral("error"));
        co_await std::move(adding);
        qCDebug(lcBackup).noquote() << QStringLiteral("⚠️ Rollback: ") + message;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ Error during rollback: ") + exceptionText(failure);
}

// ---- download

QString UpdateService::downloadsFolder() const
{
    return _ctx.paths().applicationSupport() + QStringLiteral("/updates/downloads");
}

QString UpdateService::handOverFolder() const
{
    return _ctx.paths().applicationSupport() + QStringLiteral("/updates/windows");
}

QCoro::Task<std::optional<QString>> UpdateService::downloadUpdate(UpdateInfo info,
                                                                  std::function<void(double)> onProgress)
{
    // An offer without a hash is refused before anything is requested, since there would be
    // nothing to compare the file with.
    const QString expected = normalizeHash(info.sha256);
    if (expected.isEmpty()) {
        qCDebug(lcBackup) << "update download refused: the offer has no sha256";
        co_return std::nullopt;
    }
    const QUrl url(info.downloadUrl, QUrl::StrictMode);
    // The version is tested here too because it becomes part of the file name, and an offer
    // rebuilt from a stored record has not been through parseUpdateInfo.
    if (!isSecureOrLoopback(url) || !isPlainVersion(info.version)) {
        qCDebug(lcBackup).noquote() << "update download refused: not https or a bad version:" << shown(url);
        co_return std::nullopt;
    }
    // A type other than zip or apk gets "exe". The ending matters beyond the name: verifiedInstall
    // chooses the way of installing by it. Version 2.4.0 of type zip becomes
    // orlumo_update_v2.4.0.zip.
    const QString ext = info.installerType == QLatin1String("zip")   ? QStringLiteral("zip")
                        : info.installerType == QLatin1String("apk") ? QStringLiteral("apk")
                                                                     : QStringLiteral("exe");
    const QString dir = downloadsFolder();
    if (!makeMissingFoldersPrivate(dir))
        co_return std::nullopt;
    const QString path = QDir(dir).filePath(QStringLiteral("orlumo_update_v") + info.version + u'.' + ext);

    if (!_network)
        _network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects are followed, but not from https to http, so the test of the address above cannot
    // be undone by the server's answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A download that stalls this long gives up instead of holding the one install slot forever.
    request.setTransferTimeout(60'000);
    auto readingTrusted = trusted();
    // A given list replaces the authorities of this request alone. Without one the request keeps
    // Qt's default configuration.
    if (const auto authorities = co_await std::move(readingTrusted)) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.setCaCertificates(*authorities);
        request.setSslConfiguration(tls);
    }
    // The file and the counters below are shared with the reply's handlers, which keep them alive
    // for as long as they are connected.
    auto file = std::make_shared<ReplacingFile>(path, kUsualFileRights);
    if (!file->open())
        co_return std::nullopt;
    auto written = std::make_shared<qint64>(0);
    QNetworkReply *reply = _network->get(request);
    auto writeFailed = std::make_shared<bool>(false);
    // A package past its limit (announced or as it arrives) is refused: an endless one would fill the disk
    // and hold the one install slot.
    const qint64 maxBytes = _setup.maxPackageBytes.value_or(kMaxPackageBytes);
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, file, written, writeFailed, tooLarge, maxBytes] {
        if (*tooLarge || *writeFailed)
            return;
        const QByteArray chunk = reply->readAll();
        // Tested before the chunk is written, so the file does not grow past the limit: with a
        // limit of 100 and 90 written, a chunk of 20 would make 110 and is dropped.
        if (*written + chunk.size() > maxBytes) {
            *tooLarge = true;
            // abort() can emit the finished signal at once and so resume the waiting coroutine,
            // which is why the flag is set before this call.
            reply->abort();
            return;
        }
        *written += chunk.size();
        if (!file->write(chunk))
            *writeFailed = true;
    });
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, tooLarge, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Refuses by the announced length before the body is fetched. A server may leave that
        // header out, so the count in the other handler is still needed. The flag's test keeps a
        // reply from being aborted twice.
        if (!*tooLarge && length.isValid() && length.toLongLong() > maxBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    if (onProgress) {
        connect(reply, &QNetworkReply::downloadProgress, reply, [onProgress](qint64 received, qint64 total) {
            // Qt reports a total of -1 when the size is not known; no progress is given then.
            // Otherwise the value is a share from 0 to 1.
            if (total > 0)
                onProgress(double(received) / double(total));
        });
    }
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = withoutQuery(reply->errorString(), url);
    // Bytes that arrived without a readyRead of their own are still in the reply and would be
    // missing at the file's end. They count towards the limit like the others.
    if (!*tooLarge) {
        const QByteArray rest = reply->readAll();
        if (*written + rest.size() > maxBytes)
            *tooLarge = true;
        else if (!*writeFailed && !file->write(rest))
            *writeFailed = true;
    }
    reply->deleteLater();
    if (*tooLarge)
        qCDebug(lcBackup).noquote() << "update download refused: larger than" << maxBytes << "bytes";
    // Without an HTTP answer the status is 0 and fails the range test. A write that failed counts
    // as much as a network error, as the file would have a gap.
    if (*tooLarge || error != QNetworkReply::NoError || status < 200 || status > 299 || *writeFailed) {
        qCDebug(lcBackup).noquote() << "update download failed:" << status << errorText << file->errorString();
        file->cancel();
        co_return std::nullopt;
    }
    // Must come before the hash, which is taken from the file at its final path and so covers what
    // was really written to disk.
    if (!file->commit()) {
        qCDebug(lcBackup).noquote() << "update download could not be written:" << file->failure().detail();
        co_return std::nullopt;
    }
    QFuture<std::optional<QString>> hashing = QtConcurrent::run(&workPool(), [path] { return calculateSha256(path); });
    const std::optional<QString> actual = co_await std::move(hashing);
    // A file that cannot be read back gives no hash and is treated like a wrong one: it is deleted
    // below and nothing is returned.
    if (actual && *actual == expected)
        co_return path;
    qCDebug(lcBackup) << "update download: the hash differs from the offer's; the file is deleted";
    QFile::remove(path);
    co_return std::nullopt;
}

std::optional<QString> UpdateService::calculateSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the device piece by piece to its end, so a large package is not loaded into memory
    // whole. A read error gives nothing, not the hash of a part.
    if (!hash.addData(&file))
        return std::nullopt;
    // toHex writes lower-case digits, which is why the offer's hash goes through normalizeHash
    // before the two are compared.
    return QString::fromLatin1(hash.result().toHex());
}

// ---- installation

QCoro::Task<bool> UpdateService::installUpdate(QString filePath, QString sha256, QString signature,
                                               bool unverifiedChosen)
{
    auto installing = verifiedInstall(std::move(filePath), std::move(sha256), std::move(signature), unverifiedChosen);
    co_return co_await std::move(installing);
}

QCoro::Task<PackageSignature> UpdateService::checkSignatureOf(QString filePath, QString signature)
{
    // The key is fetched before the work moves to the pool, so the settings are not used from
    // another thread. The function there holds copies only.
    const std::optional<QByteArray> key = updateSigningKey(_ctx.settings());
    QFuture<PackageSignature> checking = QtConcurrent::run(
        &workPool(), [filePath, signature, key] { return checkPackageSignature(filePath, signature, key); });
    co_return co_await std::move(checking);
}

QCoro::Task<bool> UpdateService::verifiedInstall(QString filePath, QString sha256, QString signature,
                                                 bool unverifiedChosen)
{
    // Emptied at the start, so after a false result a text here means the signature was the
    // reason. installFromRecord relies on that to tell a refused signature from any other failure.
    _lastRefusal.clear();
    try {
        const QString expected = normalizeHash(sha256);
        if (expected.isEmpty())
            co_return false;
        QFuture<std::optional<QString>> hashing =
            QtConcurrent::run(&workPool(), [filePath] { return calculateSha256(filePath); });
        const std::optional<QString> actual = co_await std::move(hashing);
        // Hashed again although downloadUpdate did so already: the file may have lain on the disk
        // since an earlier run, and could have been changed or cut short.
        if (!actual || *actual != expected) {
            qCDebug(lcBackup) << "update install refused: the file's hash differs from the offer's";
            co_return false;
        }
        auto checking = checkSignatureOf(filePath, signature);
        const PackageSignature check = co_await std::move(checking);
        if (check != PackageSignature::Holds) {
            // The person's choice lifts the signature check alone. The hash test above has no such
            // exception.
            if (!unverifiedChosen) {
                _lastRefusal = packageSignatureText(check);
                qCWarning(lcBackup).noquote() << "update install refused:" << _lastRefusal;
                co_return false;
            }
            qCWarning(lcBackup).noquote() << "update install of a package without a signature that holds, as the "
                                             "person chose:"
                                          << packageSignatureText(check);
        }
        const QString lower = filePath.toLower();
        // The file's ending decides, not the offer's installer type: .zip is unpacked, .exe is
        // handed to a script, and anything else is run directly.
        if (lower.endsWith(QLatin1String(".zip"))) {
            auto unpacking = installZipUpdate(filePath);
            co_return co_await std::move(unpacking);
        }
        auto backingUp = createAutoBackupBeforeUpdate();
        // After performSilentUpdate has just made a backup, create finds it less than 10 minutes
        // old and reuses it, so the second call normally costs no second copy.
        co_await std::move(backingUp);
        if (lower.endsWith(QLatin1String(".exe")))
            co_return scheduleExeUpdate(filePath);
        auto running = process().runAndWait(filePath);
        // Only exit code 0 is a success. A program that could not start or crashed gives -1 and so
        // counts as failed.
        co_return co_await std::move(running) == 0;
    } catch (...) {
        qCDebug(lcBackup).noquote() << "update install:" << exceptionText(std::current_exception());
        co_return false;
    }
}

QString UpdateService::executablePath() const
{
    return _setup.executablePath.isEmpty() ? QCoreApplication::applicationFilePath() : _setup.executablePath;
}

QString UpdateService::programFolder() const
{
    return QFileInfo(executablePath()).absolutePath();
}

QString UpdateService::executableName() const
{
    return QFileInfo(executablePath()).fileName();
}

// Tries a real write, because permission flags alone do not settle the question, for example with
// Windows access lists. All of creating, writing two bytes and removing must work. The stamp in
// the name keeps the probe apart from existing files.
bool UpdateService::canWriteToDirectory(const QString &folder, qint64 stamp)
{
    const QString probe = QDir(folder).filePath(QStringLiteral(".orlumo_update_write_test_") + QString::number(stamp) +
                                                QStringLiteral(".tmp"));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly) || file.write("ok") != 2) {
        file.remove();
        return false;
    }
    file.close();
    return file.remove();
}

// The search goes from the surest match to the loosest: the running program's name at the top of
// the package, then the usual name there, then a walk through the subfolders. So a package holding
// "orlumo-2.4/orlumo.exe" is found by the walk. On Windows the walk accepts any .exe file, taking
// the first one it meets.
std::optional<QString> UpdateService::findUpdateExecutable(const QString &folder, const QString &exeName, bool windows)
{
    const QString usual = windows ? QStringLiteral("orlumo.exe") : QStringLiteral("orlumo");
    const QDir dir(folder);
    if (!exeName.isEmpty() && QFileInfo(dir.filePath(exeName)).isFile())
        return dir.filePath(exeName);
    if (QFileInfo(dir.filePath(usual)).isFile())
        return dir.filePath(usual);
    const QString wanted = exeName.toLower();
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName().toLower();
        if ((!wanted.isEmpty() && name == wanted) || name == usual || (windows && name.endsWith(QLatin1String(".exe"))))
            return path;
    }
    return std::nullopt;
}

// Unpacks the package beside the hand-over script, finds the program in it and starts a script
// that copies its folder over the installed one. Everything that can be tested is tested before
// the script starts, because by the time it copies, this process has ended and can report nothing.
QCoro::Task<bool> UpdateService::installZipUpdate(QString packagePath)
{
    try {
        if (!QFileInfo(packagePath).isFile())
            co_return false;
        const QString handOver = handOverFolder();
        if (!makeMissingFoldersPrivate(handOver))
            co_return false;
        const qint64 stamp = _ctx.clock().nowMs();
        // The unpacking folder, the write probe and the script of one attempt share this stamp in
        // milliseconds, so attempts at different times do not mix their files. A folder already
        // there under the same name is emptied first.
        const QString unpacked = QDir(handOver).filePath(QStringLiteral("v_") + QString::number(stamp));
        QDir(unpacked).removeRecursively();
        if (!makeMissingFoldersPrivate(unpacked))
            co_return false;
        QFuture<QString> unpacking = QtConcurrent::run(&workPool(), [packagePath, unpacked]() -> QString {
            // The error comes back as text, and an empty text means success. Entries that were
            // skipped are only logged and do not fail the update.
            try {
                const int skipped = unpackZip(packagePath, unpacked);
                if (skipped > 0)
                    qCWarning(lcBackup) << "update package:" << skipped << "entries leading outside were skipped";
                return {};
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
        });
        const QString unpackError = co_await std::move(unpacking);
        if (!unpackError.isEmpty()) {
            qCDebug(lcBackup).noquote() << "update package:" << unpackError;
            co_return false;
        }
        const QString dst = programFolder();
        const QString exe = executableName();
        // Checked now since the copy happens later: a program folder that needs higher rights
        // would otherwise show only after the application has closed.
        if (!canWriteToDirectory(dst, stamp)) {
            qCDebug(lcBackup).noquote() << "update: the program folder cannot be written:" << dst;
            co_return false;
        }
        const std::optional<QString> found = findUpdateExecutable(unpacked, exe, windows());
        if (!found) {
            qCDebug(lcBackup) << "update package holds no program";
            co_return false;
        }
        // The program's folder inside the package is what lies over the installed one.
        const QString src = QFileInfo(*found).absolutePath();
        // An unpacked file may lack the right to be executed, and the shell script starts the
        // program after copying it. The right is added to those the file already has.
        if (!windows())
            QFile::setPermissions(*found, QFile::permissions(*found) | QFile::ExeOwner | QFile::ExeUser);
        const QString script = windows() ? QDir(handOver).filePath(QStringLiteral("apply_update_%1.cmd").arg(stamp))
                                         : QDir(handOver).filePath(QStringLiteral("apply_update_%1.sh").arg(stamp));
        // cmd and robocopy expect backslashes, so the Windows paths are converted. Building the
        // text throws when a path holds a double quote or line break, and the handler below makes
        // that a false.
        const QString text = windows()
                                 ? windowsZipScript(QDir::toNativeSeparators(src), QDir::toNativeSeparators(dst), exe)
                                 : posixZipScript(src, dst, exe, QCoreApplication::applicationPid());
        if (const auto failure =
                writeFileWhole(script, text.toUtf8(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            qCDebug(lcBackup).noquote() << "update script:" << failure->detail();
            co_return false;
        }
        // The command script is started as a program, while the shell script is passed to /bin/sh.
        // Both run detached, because they must outlive this process to do their work.
        const bool started = windows() ? process().startDetached(script, {}, handOver)
                                       : process().startDetached(QStringLiteral("/bin/sh"), {script}, handOver);
        co_return started;
    } catch (...) {
        qCDebug(lcBackup).noquote() << "update ZIP install:" << exceptionText(std::current_exception());
        co_return false;
    }
}

// Writes and starts the script that waits for the application to close and then runs the
// installer. Each obstacle is thrown as an exception, so that a single handler logs it and returns
// false. True means the script runs, not that the installer has succeeded.
bool UpdateService::scheduleExeUpdate(const QString &installerPath)
{
    try {
        if (!windows())
            throw std::runtime_error("an EXE installer runs on Windows only");
        const QString localAppData = _setup.localAppData ? *_setup.localAppData : qEnvironmentVariable("LOCALAPPDATA");
        // Without a local application data folder the installer's target is placed below the
        // running program's own folder.
        const QString base = localAppData.isEmpty() ? programFolder() : localAppData;
        const QString installDir = QDir(base).filePath(QStringLiteral("OrlumoKestrin"));
        const QString handOver = handOverFolder();
        if (!makeMissingFoldersPrivate(handOver))
            throw std::runtime_error("cannot make the hand-over folder");
        const qint64 stamp = _ctx.clock().nowMs();
        const QString script = QDir(handOver).filePath(QStringLiteral("apply_exe_update_%1.cmd").arg(stamp));
        const QString text = windowsExeScript(QDir::toNativeSeparators(installerPath),
                                              QDir::toNativeSeparators(installDir), executableName());
        if (const auto failure = writeFileWhole(script, text.toUtf8()))
            throw std::runtime_error(("cannot write the install script: " + failure->detail()).toStdString());
        if (!process().startDetached(script, {}, handOver))
            throw std::runtime_error("the install script could not be started");
        return true;
    } catch (const std::exception &e) {
        qCDebug(lcBackup).noquote() << QStringLiteral("❌ Failed to schedule Windows EXE update: ") +
                                           QString::fromUtf8(e.what());
        return false;
    }
}

QCoro::Task<bool> UpdateService::installPendingUpdate(QJsonObject record)
{
    auto installing = installFromRecord(std::move(record), false);
    co_return co_await std::move(installing);
}

QCoro::Task<bool> UpdateService::installUnverifiedUpdate(QJsonObject record)
{
    // Differs from installPendingUpdate only in this flag, which stands for the person having
    // agreed to a package whose signature is missing or does not hold.
    auto installing = installFromRecord(std::move(record), true);
    co_return co_await std::move(installing);
}

// Installs from a stored record, using the recorded file or downloading it again when it is gone.
// The record is passed in, not read from the settings, but the results are written back there: a
// new file's path, or the reason a signature was refused.
QCoro::Task<bool> UpdateService::installFromRecord(QJsonObject record, bool unverifiedChosen)
{
    if (_installing) {
        qCDebug(lcBackup) << "update: an install is already running";
        co_return false;
    }
    InstallGuard guard(_installing);
    try {
        // Emptied here as well as in verifiedInstall, since the returns before that call would
        // otherwise leave the refusal of an earlier attempt.
        _lastRefusal.clear();
        QString filePath = recordText(record, QStringLiteral("filePath"));
        const QString sha256 = recordText(record, QStringLiteral("sha256"));
        const QString signature = recordText(record, QStringLiteral("signature"));
        if (signature.trimmed().isEmpty() && !unverifiedChosen) {
            // Nothing is fetched for a package nobody vouched for until the person says so.
            _lastRefusal = packageSignatureText(PackageSignature::Missing);
            co_return false;
        }
        if (filePath.isEmpty() || !QFileInfo(filePath).isFile()) {
            const UpdateInfo info = updateInfoFromRecord(record);
            // Without an address, a version and a code of at least 1 there is nothing to download.
            // An unreadable code arrives here as 0 and fails this test.
            if (info.downloadUrl.isEmpty() || info.version.isEmpty() || info.versionCode < 1)
                co_return false;
            auto downloading = downloadUpdate(info);
            const std::optional<QString> file = co_await std::move(downloading);
            if (!file)
                co_return false;
            // A package still waiting for the person's choice keeps saying so once downloaded.
            const QString check = recordText(record, QStringLiteral("signature_check"));
            const QString reason = recordText(record, QStringLiteral("manual_install_reason"));
            // The manual-install fields have to be passed on by hand, because a save writes the
            // record anew and would reset them.
            savePendingUpdateInfo(info, *file, record.value(QLatin1String("manual_install_required")).toBool(),
                                  reason.isEmpty() ? std::nullopt : std::optional<QString>(reason),
                                  check.isEmpty() ? std::nullopt : std::optional<QString>(check));
            filePath = *file;
        }
        auto installing = verifiedInstall(filePath, sha256, signature, unverifiedChosen);
        const bool ok = co_await std::move(installing);
        // Only a signature refusal leaves a text, so a changed file or a failed installer does not
        // rewrite the record.
        if (!ok && !_lastRefusal.isEmpty()) {
            // The person sees why, and that installing it is now theirs to choose.
            const QString why = _lastRefusal;
            // The path is kept, so agreeing to the package later does not need a second download
            // if the file is still there.
            savePendingUpdateInfo(updateInfoFromRecord(record), filePath, true, QStringLiteral("توقيع التحديث لا يصح"),
                                  QString::fromLatin1(kSignatureDoesNotHold));
            _lastRefusal = why;
        }
        // For an EXE package the record stays for now: getReadyUpdateInfo clears it once the
        // installed build number has reached the recorded one. A failed installer therefore leaves
        // the offer in place.
        if (ok && recordText(record, QStringLiteral("installer_type")).toLower() == QLatin1String("zip")) {
            auto clearing = clearPendingUpdate();
            co_await std::move(clearing);
            auto ending = endAfterHandOver();
            co_await std::move(ending);
        }
        co_return ok;
    } catch (...) {
        qCDebug(lcBackup).noquote() << "update install from the record:" << exceptionText(std::current_exception());
        co_return false;
    }
}

// ---- pre-update backup

QCoro::Task<> UpdateService::createAutoBackupBeforeUpdate()
{
    QString version;
    try {
        auto reading = getCurrentVersion();
        version = co_await std::move(reading);
    } catch (...) {
        // The version only describes the backup, so failing to read it is no reason to go without
        // one.
        version = QStringLiteral("unknown");
    }
    // A named object and not a temporary, because it must live until the awaited work on it has
    // ended. restoreLastAutoBackup does the same.
    PreUpdateBackup backup = preUpdateBackup();
    auto making = backup.create(version);
    co_await std::move(making);
}

std::optional<PreUpdateBackupInfo> UpdateService::getLastAutoBackupInfo()
{
    return preUpdateBackup().lastInfo();
}

QCoro::Task<bool> UpdateService::restoreLastAutoBackup()
{
    PreUpdateBackup backup = preUpdateBackup();
    auto restoring = backup.restoreLast();
    co_return co_await std::move(restoring);
}

} // namespace orlumo
