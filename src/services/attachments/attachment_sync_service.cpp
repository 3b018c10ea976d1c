/*
 * Moves attachment files over HTTP: one local file goes up as a multipart POST, and the cloud
 * entries of a company come down into a folder named after its record. An upload is checked
 * against the attachment folder, read on the worker pool and sent, and the server's JSON reply
 * yields the stored address. A download passes from the company's entries through localCopies,
 * downloadAttachment and fetch, and the path written ends up in the entry's localPath. Both
 * directions ask keyFor for the key, which it gives only for the server's own origin. Network and
 * file failures come back as an empty result or false, so a batch goes on with its next entry.
 */
#include "services/attachments/attachment_sync_service.h"
#include "utils/private_files.h"

#include "kovra/errors.h"
#include "models/company.h"
#include "models/company_entries.h"
#include "services/app/file_opener.h"
#include "services/app/remote_image_source.h"
#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_helpers.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "utils/app_context.h"
#include "utils/file_names.h"
#include "utils/http_client.h"
#include "utils/json_nesting.h"
#include "utils/logging.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

namespace orlumo {

using kovra::Value;

namespace {

const QString kPath = QStringLiteral("path");
const QString kLocalPath = QStringLiteral("localPath");

// Runs on a worker thread; nothing when the file cannot be read.
std::optional<QByteArray> readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, and an empty array is also what an empty
    // file gives, so only the error state tells a short read from a complete one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// Runs on a worker thread: the file appears under target only once it is whole.
QString writeWhole(const QString &target, const QByteArray &bytes)
{
    if (!makeMissingFoldersPrivate(QFileInfo(target).absolutePath()))
        return QStringLiteral("cannot create the folder of ") + target;
    const std::optional<WriteFailure> failure = writeFileWhole(target, bytes, kUsualFileRights);
    // Empty text means the file was written; anything else is the reason, which downloadAttachment
    // logs.
    return failure ? failure->detail() : QString();
}

// Quotes a file name for the Content-Disposition line. Backslashes are doubled first, since doing
// it after the quotes would double the backslashes just added. Line breaks become spaces because
// they would end the header line. For example, a"b.pdf comes out as "a\"b.pdf".
QByteArray quotedFormValue(const QString &text)
{
    QByteArray out = text.toUtf8();
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return '"' + out + '"';
}

// user_id, type, company_id and file, in this order.
QByteArray multipartBody(const QByteArray &boundary, const QList<QPair<QByteArray, QString>> &fields,
                         const QString &fileName, const QByteArray &fileBytes)
{
    QByteArray body;
    for (const auto &[name, value] : fields) {
        // A value stands after the blank line that ends the part's headers, so it needs no
        // quoting; the field names are literals of the caller.
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value.toUtf8() +
                "\r\n";
    }
    body += "--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=" + quotedFormValue(fileName) +
            "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(fileBytes.size()) +
            "\r\n\r\n";
    body += fileBytes;
    // The line break before the closing boundary belongs to the delimiter, not to the file, so the
    // stored file does not grow by two bytes.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

// Keeps a log line short. The cut counts bytes, not characters, so a multi-byte character at the
// 300th byte may end as a replacement character.
QString shortBody(const QByteArray &body)
{
    return QString::fromUtf8(body.left(300));
}

// The port an address really uses: the explicit one, else 443 for https and 80 for any other
// scheme. With it an https address compares equal with and without ":443".
int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

// The collaborators are held as references and have to outlive this service. Neither HTTP client
// exists yet; each is obtained at its first use.
AttachmentSyncService::AttachmentSyncService(AppContext &ctx, ApiService &api, CertificatePinningService &pinning,
                                             DatabaseService &database, AttachmentFiles &files, QObject *parent)
    : QObject(parent), _ctx(ctx), _api(api), _pinning(pinning), _database(database), _files(files)
{
}

AttachmentSyncService::~AttachmentSyncService()
{
    Installed<AttachmentSyncService>::release(this);
}

// Asked of the pinning service once and then kept. Downloads use it, and so does an upload that
// was given no client, so stopUploads does not act on those.
std::shared_ptr<HttpClient> AttachmentSyncService::_getClient()
{
    if (!_client)
        _client = _pinning.getPinnedClient();
    return _client;
}

// ---------------------------------------------------------------- paths

bool AttachmentSyncService::isCloudAttachment(const QString &text)
{
    return attachment_paths::isCloudAttachment(text);
}

QString AttachmentSyncService::networkDisplayPath(const Value::Map &entry)
{
    return attachment_paths::networkDisplayPath(entry);
}

QString AttachmentSyncService::localDisplayPath(const Value::Map &entry)
{
    return attachment_paths::localDisplayPath(entry);
}

QString AttachmentSyncService::openPath(const Value::Map &entry)
{
    return attachment_paths::openPath(entry);
}

QString AttachmentSyncService::attachmentsBasePath() const
{
    return _files.downloadRoot();
}

QString AttachmentSyncService::folderName(const QString &text)
{
    // Caught before anything else, because as a path component these two mean the folder itself or
    // its parent instead of a child.
    if (text == u"." || text == u"..")
        return QStringLiteral("_");
    return safePathComponent(text);
}

// The name depends on the address alone, so localCopies and recordLocalCopies work out the same
// target independently, and a later run finds the earlier copy.
QString AttachmentSyncService::localFileName(const QString &address)
{
    QString last;
    // Backslashes count as separators too, and empty parts are dropped, so a trailing slash does
    // not give an empty last segment.
    const QStringList segments = QString(address).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    if (!segments.isEmpty())
        last = segments.last();
    const entries::FileNameParts parts = entries::splitFileName(last);
    const QString suffix =
        QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    // No dot is added here; the extension brings its own. An address ending in /scan.pdf gives
    // scan_, eight hex digits of the hash of the whole address, then .pdf.
    return folderName(parts.baseName + u'_' + suffix + parts.extension);
}

QString AttachmentSyncService::workerFolder(const Value::Map &worker, int position)
{
    const Value &name = worker.value(QStringLiteral("name"));
    if (name.isNull())
        return QStringLiteral("worker_%1").arg(position);
    // A name of any other type is not guessed at. The exception leaves downloadCompanyAttachments
    // uncaught and ends that company's download.
    if (!name.isString())
        throw kovra::TypeError(QStringLiteral("worker name is not text"));
    return name.toString().isEmpty() ? QString() : folderName(name.toString());
}

UploadableFile AttachmentSyncService::checkUploadable(const QString &path) const
{
    return orlumo::checkUploadable(path, _files.attachmentRoot());
}

UploadableFile checkUploadable(const QString &path, const QString &attachmentRoot)
{
    const QStringList own{attachmentRoot};
    // Where the path points is decided on its text before anything there is looked at.
    if (!isNamedInsideFolders(path, own))
        return UploadableFile::Outside;
    // A directory is not a file and counts as missing too.
    if (!QFileInfo(path).isFile())
        return UploadableFile::Missing;
    // Checked again now that the file is known to exist: a link lying inside the folder may lead
    // out of it, which the text of the path cannot show.
    return isInsideFolders(path, own) ? UploadableFile::Yes : UploadableFile::Outside;
}

std::optional<QByteArray> AttachmentSyncService::keyFor(const QUrl &address) const
{
    const QUrl base = _api.apiBase();
    // Without a usable server address there is no origin to compare with, and over plain http the
    // key may travel only to this machine itself.
    if (!base.isValid() || !isSecureOrLoopback(address))
        return std::nullopt;
    // Scheme, host and effective port must all agree; only the host ignores case. If the base is
    // https on 443, the same host on port 8443 gets no key.
    const bool sameOrigin = address.scheme() == base.scheme() &&
                            address.host().compare(base.host(), Qt::CaseInsensitive) == 0 &&
                            defaultPort(address) == defaultPort(base);
    if (!sameOrigin)
        return std::nullopt;
    // With the right origin but no key stored, the result is an empty array and not nothing. fetch
    // reads that as "this is the office server" and so still accepts a loopback http address.
    return _ctx.settings().getString(QString::fromLatin1(ApiService::applicationKeyKey)).value_or(QString()).toUtf8();
}

// ---------------------------------------------------------------- upload

QCoro::Task<std::optional<QString>>
AttachmentSyncService::uploadAttachment(QString companyRecordId, QString localFilePath, QString type, QString userId)
{
    switch (checkUploadable(localFilePath)) {
    case UploadableFile::Missing:
        qCInfo(lcSync).noquote() << QStringLiteral("الملف غير موجود: ") + localFilePath;
        co_return std::nullopt;
    case UploadableFile::Outside:
        qCWarning(lcSync).noquote() << QStringLiteral(
                                           "⚠️ ملف خارج مجلد المرفقات، لا يُرفع: ") +
                                           localFilePath;
        co_return std::nullopt;
    case UploadableFile::Yes:
        break;
    }
    // One client serves all uploads that come this way. uploadCheckedFile recognises a queued
    // upload by comparing with this very pointer.
    if (!_uploads)
        _uploads = _pinning.newPinnedClient();
    auto upload = uploadCheckedFile(companyRecordId, localFilePath, type, userId, _uploads);
    co_return co_await std::move(upload);
}

// Uploads are caught in both of their phases. Those already sending are ended through the client;
// those still reading their file have no request yet and notice the changed counter instead. An
// upload that noted 3 finds 4 after its read and sends nothing, while one begun later notes 4 and
// passes that test.
void AttachmentSyncService::stopUploads()
{
    ++_uploadStops;
    if (_uploads)
        _uploads->stopAll();
}

// The arguments are taken by value because the coroutine goes on after the call has returned, when
// a reference to a caller's temporary would dangle. The result is the cloud address, or nothing
// for any failure.
QCoro::Task<std::optional<QString>> AttachmentSyncService::uploadCheckedFile(QString companyRecordId,
                                                                             QString localFilePath, QString type,
                                                                             QString userId,
                                                                             std::shared_ptr<HttpClient> client)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("upload"));
    const QUrl url = _api.endpoint(QStringLiteral("attachments.php"), query);
    if (!url.isValid()) {
        QString problem;
        // Asked again only for its explanation, since an invalid URL does not say why it is
        // invalid.
        _api.apiBase(&problem);
        qCWarning(lcSync).noquote() << "❌ رفع المرفق:" << problem;
        co_return std::nullopt;
    }
    // Only uploads on the queue's own client obey the stop counter; one with another client, or
    // with none, goes on after its read.
    const bool queued = client && client == _uploads;
    // Noted before the first suspension, so that a stop at any moment of the read shows as a
    // different number.
    const int stops = _uploadStops;
    // Reading happens on the pool, so a large file does not block the thread that runs this
    // coroutine.
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run(&workPool(), readWhole, localFilePath);
    const std::optional<QByteArray> bytes = co_await reading;
    // Stopped while the file was read: nothing is sent.
    if (queued && stops != _uploadStops)
        co_return std::nullopt;
    if (!bytes) {
        qCWarning(lcSync).noquote() << QStringLiteral("❌ تعذرت قراءة الملف: ") + localFilePath;
        co_return std::nullopt;
    }

    // 64 random bits make it practically impossible for the file's bytes to contain the boundary,
    // so the body is not searched for it.
    const QByteArray boundary = "orlumo-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    const QByteArray body =
        multipartBody(boundary, {{"user_id", userId}, {"type", type}, {"company_id", companyRecordId}},
                      QFileInfo(localFilePath).fileName(), *bytes);
    QNetworkRequest request(url);
    request.setRawHeader("X-API-Key", keyFor(url).value_or(QByteArray()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=" + boundary));
    if (!client)
        client = _getClient();
    // 45 seconds for the reply to arrive and 45 more for its body.
    const HttpReply reply =
        co_await client->sendCapped(2 * kTimeLimitMs, kMaxUploadReplyBytes, QByteArrayLiteral("POST"), request, body);
    if (reply.failed()) {
        qCWarning(lcSync).noquote() << "❌ فشل رفع المرفق:" << reply.error;
        co_return std::nullopt;
    }
    if (reply.status == 429 || reply.status == 503) {
        // 300,000 ms is five minutes from now. The time is only recorded here: uploadAttachment
        // does not wait for it, so the caller has to ask serverBusyUntil() before the next upload.
        // A later success does not reset it; it simply passes.
        _serverBusyUntil = _ctx.clock().now().addMSecs(kBusyPauseMs);
        qCWarning(lcSync).noquote() << "⏸️ السيرفر مشغول — تأجيل رفع المرفقات";
        co_return std::nullopt;
    }
    if (reply.status == 200) {
        try {
            const auto object =
                parseReplyJson(std::string_view(reply.body.constData(), std::size_t(reply.body.size())));
            // find gives end() on a reply that is not an object as well, so an array or a bare
            // number falls through to the warning below.
            const auto success = object.find("success");
            const auto data = object.find("data");
            // Only the JSON boolean true counts as success; 1 or "true" does not.
            if (success != object.end() && success->is_boolean() && success->get<bool>() && data != object.end()) {
                // For data that is not an object, its end() stands for "no url", so the one test
                // that follows covers both cases.
                const auto address = data->is_object() ? data->find("url") : data->end();
                if (address == data->end() || !address->is_string())
                    co_return std::nullopt;
                const QString text = QString::fromStdString(address->get<std::string>());
                // Anything else would turn a local entry into one that is neither local nor on the server.
                if (isCloudAttachment(text))
                    co_return text;
            }
        } catch (const std::exception &) {
            // Reported with the body below.
        }
    }
    // Reached by any other status, and by a 200 whose body cannot be parsed, does not report
    // success, or names an address that is not a cloud one.
    qCWarning(lcSync).noquote() << "❌ رفع المرفق:" << reply.status << shortBody(reply.body);
    co_return std::nullopt;
}

// ---------------------------------------------------------------- download

QCoro::Task<std::optional<QByteArray>> AttachmentSyncService::fetch(QString address, qint64 maxBytes)
{
    // Strict parsing rejects a malformed address instead of mending it, so what is checked here is
    // what gets requested.
    const QUrl url(address, QUrl::StrictMode);
    const std::optional<QByteArray> key = keyFor(url);
    // The key goes only to the office server; other addresses are fetched without it, over https only.
    if (!isCloudAttachment(address) || !url.isValid() || url.host().isEmpty() ||
        (!key && url.scheme() != QLatin1String("https"))) {
        // A user name or password inside the address stays out of the log.
        qCWarning(lcSync).noquote() << "⚠️ عنوان مرفق لا يُجلب:"
                                    << url.toDisplayString(QUrl::RemoveUserInfo);
        co_return std::nullopt;
    }
    QNetworkRequest request(url);
    if (key)
        request.setRawHeader("X-API-Key", *key);
    std::shared_ptr<HttpClient> client = _getClient();
    const HttpReply reply = co_await client->sendCapped(kTimeLimitMs, maxBytes, QByteArrayLiteral("GET"), request);
    if (reply.failed()) {
        qCWarning(lcSync).noquote() << "❌ فشل تنزيل المرفق:" << reply.error;
        co_return std::nullopt;
    }
    // Only 200 counts, so the body of a redirect or an error status is not stored as if it were
    // the attachment.
    if (reply.status != 200) {
        qCWarning(lcSync).noquote() << "❌ تنزيل المرفق:" << reply.status;
        co_return std::nullopt;
    }
    co_return reply.body;
}

QCoro::Task<bool> AttachmentSyncService::downloadAttachment(QString address, QString target)
{
    auto fetching = fetch(address, kMaxDownloadBytes);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    if (!bytes)
        co_return false;
    // The worker gets its own copies of the path and the bytes (a QByteArray copy shares its
    // data), so it does not depend on this coroutine's variables.
    QFuture<QString> writing = QtConcurrent::run(&workPool(), writeWhole, target, *bytes);
    const QString error = co_await writing;
    if (!error.isEmpty()) {
        qCWarning(lcSync).noquote() << "❌ تعذر حفظ المرفق:" << target << error;
        co_return false;
    }
    co_return true;
}

AttachmentImageSource::AttachmentImageSource(AttachmentSyncService &transfer) : _transfer(transfer) {}

// Any failure, from a refused address to a failed request, comes back as an empty array.
QCoro::Task<QByteArray> AttachmentImageSource::fetch(QUrl url)
{
    if (!isFetchableImageUrl(url))
        co_return QByteArray();
    // The text is parsed again in strict mode by the service, so it is passed fully encoded; a
    // decoded space would make the address invalid there.
    auto fetching = _transfer.fetch(url.toString(QUrl::FullyEncoded), NetworkImageSource::kMaxBytes);
    const std::optional<QByteArray> bytes = co_await std::move(fetching);
    co_return bytes.value_or(QByteArray());
}

// Takes one entry after another, so one file at a time is fetched. An entry without a cloud
// address passes unchanged, and a failed download leaves its localPath as it was. The size and
// order of the list stay the same, which withMaps depends on.
QCoro::Task<MapList> AttachmentSyncService::localCopies(MapList list, QString folder)
{
    for (Value::Map &entry : list) {
        const QString address = entries::text(entry, kPath);
        if (!isCloudAttachment(address))
            continue;
        const QString target = folder + u'/' + localFileName(address);
        // A file already there is never fetched again.
        bool present = QFileInfo::exists(target);
        if (!present) {
            auto fetching = downloadAttachment(address, target);
            present = co_await std::move(fetching);
        }
        if (present)
            entry.insert(kLocalPath, target);
    }
    co_return list;
}

namespace {

// A list value's elements as maps (other elements as empty maps, which name no file).
MapList mapsOf(const Value &list)
{
    MapList out;
    // The empty maps keep the positions aligned: a list of map, text, map gives map, empty map,
    // map, and withMaps then puts the text back at index 1.
    for (const Value &e : list.toList())
        out.push_back(e.isMap() ? e.toMap() : Value::Map());
    return out;
}

// original with its map elements replaced by maps, in order; other elements stay.
Value withMaps(const Value &original, const MapList &maps)
{
    Value::List out;
    const Value::List &elements = original.toList();
    // Goes by position, so maps must come from mapsOf on this same list, with no element added or
    // removed.
    for (std::size_t i = 0; i < elements.size(); ++i)
        out.push_back(elements[i].isMap() ? Value(maps[i]) : elements[i]);
    return Value(std::move(out));
}

// Used both when fetching and when recording, so both look in the same place. Position 2 with a
// null name gives workers/worker_2; an empty name gives workers itself.
QString workerDownloadFolder(const QString &companyFolder, const Value::Map &worker, int position)
{
    const QString sub = AttachmentSyncService::workerFolder(worker, position);
    return companyFolder + QStringLiteral("/workers") + (sub.isEmpty() ? QString() : u'/' + sub);
}

// Sets localPath on every cloud entry of list whose copy lies in folder; true when one changed.
bool recordLocalCopies(MapList &list, const QString &folder)
{
    bool changed = false;
    for (Value::Map &entry : list) {
        const QString address = entries::text(entry, kPath);
        if (!attachment_paths::isCloudAttachment(address))
            continue;
        const QString target = folder + u'/' + AttachmentSyncService::localFileName(address);
        // The path is compared first, which spares the file lookup and keeps an entry that is
        // already right from causing a save.
        if (entries::text(entry, kLocalPath) != target && QFileInfo::exists(target)) {
            entry.insert(kLocalPath, target);
            changed = true;
        }
    }
    return changed;
}

} // namespace

// Works on its own copy of the map and returns it; the stored record is not touched. A value that
// is not a list is left as it is.
QCoro::Task<Value::Map> AttachmentSyncService::downloadCompanyAttachments(Value::Map company, QString companyFolder)
{
    const QString companyAttachments = QStringLiteral("companyAttachments");
    if (const Value list = company.value(companyAttachments); list.isList()) {
        const QString folder = companyFolder + QStringLiteral("/company_attachments");
        auto copying = localCopies(mapsOf(list), folder);
        const MapList copied = co_await std::move(copying);
        company.insert(companyAttachments, withMaps(list, copied));
    }
    if (const Value workersValue = company.value(QStringLiteral("workers")); workersValue.isList()) {
        Value::List workers = workersValue.toList();
        for (std::size_t i = 0; i < workers.size(); ++i) {
            if (!workers[i].isMap())
                continue;
            Value::Map worker = workers[i].toMap();
            const Value attachments = worker.value(QStringLiteral("attachments"));
            if (!attachments.isList())
                continue;
            // The index also counts the elements skipped above, so a nameless worker's folder
            // number is its place in the whole list.
            const QString folder = workerDownloadFolder(companyFolder, worker, int(i));
            auto copying = localCopies(mapsOf(attachments), folder);
            const MapList copied = co_await std::move(copying);
            worker.insert(QStringLiteral("attachments"), withMaps(attachments, copied));
            // The worker was edited as a copy, so without this its new local paths would be lost.
            workers[i] = Value(std::move(worker));
        }
        company.insert(QStringLiteral("workers"), Value(std::move(workers)));
    }
    co_return company;
}

QCoro::Task<> AttachmentSyncService::downloadForCompanyRecordId(QString recordId)
{
    if (recordId.trimmed().isEmpty())
        co_return;
    const std::shared_ptr<Company> found = _database.findCompanyByRecordId(recordId);
    if (!found)
        co_return;
    // The record id becomes a single path component, so a separator inside it opens no further
    // folder level.
    const QString folder = attachmentsBasePath() + u'/' + folderName(recordId);
    auto downloading = downloadCompanyAttachments(found->toMap(), folder);
    // The map that comes back is not used. What counts are the files now on disk, which are
    // matched against the record read afresh below.
    co_await std::move(downloading);

    // The record as it is now: the user may have changed it while the files arrived, and those
    // changes stay; only the local copies that exist are recorded, entry by entry.
    const std::shared_ptr<Company> company = _database.findCompanyByRecordId(recordId);
    // A record that disappeared during the download, or one that is only a read fallback, is not
    // written back.
    if (!company || company->isReadFallback())
        co_return;
    bool changed = recordLocalCopies(company->companyAttachments, folder + QStringLiteral("/company_attachments"));
    for (std::size_t i = 0; i < company->workers.size(); ++i) {
        Value::Map &worker = company->workers.edit()[i];
        Value *attachments = worker.find(QStringLiteral("attachments"));
        if (!attachments || !attachments->isList())
            continue;
        // mapsOf makes a copy, so the worker's list is rebuilt only if a path in it changed.
        MapList list = mapsOf(*attachments);
        if (!recordLocalCopies(list, workerDownloadFolder(folder, worker, int(i))))
            continue;
        *attachments = withMaps(*attachments, list);
        changed = true;
    }
    // A run that finds nothing new writes nothing.
    if (changed)
        company->save();
}

} // namespace orlumo
