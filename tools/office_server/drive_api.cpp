/*
 * Serves a Drive v3 style files API, account by account, from the drive_files table. handle picks
 * the operation from path and method; the operations load rows as DriveFile values through files,
 * test or change them in memory, and write back by file id and account id. readUpload brings the
 * different request bodies into one Upload, whose problem must be checked before the rest is used.
 * Answers that describe files go through fileJson and then selectFields, which cuts them down to
 * the requested fields or a short default. Folders are created with NULL content, which shows in
 * memory as size -1.
 */
#include "drive_api.h"

#include "google_api.h"
#include "multipart.h"
#include "office_store.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace stand_in {

namespace {

// Folders are rows like the others, told apart by this type: create stores no content for them,
// and a new parent must have it.
const QString kFolderType = QStringLiteral("application/vnd.google-apps.folder");

// Working in UTC gives the closing Z: 1500 becomes 1970-01-01T00:00:01.500Z.
QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Text without a zone parses as local time, and its meaning would then depend on the server's own
// setting. 1970-01-01T00:00:01Z and 1970-01-01T02:00:01+02:00 both give 1000; the same text
// without Z or offset gives nullopt.
std::optional<qint64> parseRfc3339(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid() || t.timeSpec() == Qt::LocalTime)
        return std::nullopt; // Drive wants the zone
    return t.toMSecsSinceEpoch();
}

QString newFileId()
{
    // There are 64 characters, so bounded(64), giving 0 to 63, can reach each of them but not the
    // closing zero byte. With the leading 1 an id has 33 characters. None is a slash or a comma,
    // which handle and the parent lists of update split on.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    QString id = QStringLiteral("1");
    for (int i = 0; i < 32; ++i)
        id += QChar(alphabet[QRandomGenerator::system()->bounded(64)]);
    return id;
}

Json fileJson(const DriveFile &f)
{
    Json parents = Json::array();
    for (const QString &p : f.parents)
        parents.push_back(p.toStdString());
    Json j{{"kind", "drive#file"},
           {"id", f.id.toStdString()},
           {"name", f.name.toStdString()},
           {"mimeType", f.mimeType.toStdString()},
           {"parents", parents},
           {"trashed", f.trashed},
           {"createdTime", timeText(f.createdMs).toStdString()},
           {"modifiedTime", timeText(f.modifiedMs).toStdString()}};
    // A folder, at -1, gets no size member at all, while an empty file gets "0".
    if (f.size >= 0)
        j["size"] = std::to_string(f.size); // Drive gives sizes as decimal text
    return j;
}

// "files(id, name),kind" as its top-level names, each with the text inside its parentheses.
QList<QPair<QString, QString>> splitFields(const QString &fields)
{
    QList<QPair<QString, QString>> out;
    int depth = 0;
    QString current;
    // Ends the current item and clears it for the next; blank items, as from a doubled comma, are
    // dropped.
    auto flush = [&] {
        const QString item = current.trimmed();
        current.clear();
        if (item.isEmpty())
            return;
        // The first opening and the last closing parenthesis are taken, so nested ones stay in the
        // inner text. In "files(id, name)" they are at 5 and 14, and mid takes the 8 characters
        // from 6: "id, name".
        const qsizetype open = item.indexOf('(');
        if (open < 0)
            out.append({item, {}});
        else
            out.append({item.left(open).trimmed(), item.mid(open + 1, item.lastIndexOf(')') - open - 1)});
    };
    for (const QChar c : fields) {
        if (c == '(')
            ++depth;
        if (c == ')')
            --depth;
        // A comma inside parentheses belongs to the inner list. In "files(id, name),kind" the
        // first comma is met at depth 1 and kept, the second at depth 0 and splits.
        if (c == ',' && depth == 0)
            flush();
        else
            current += c;
    }
    // The last item has no comma after it to end it.
    flush();
    return out;
}

// Copies the named members and calls itself for the objects inside a list: "files(id)" turns a
// file list into one member, files, whose objects hold just their id.
Json selectFields(const Json &full, const QString &fields)
{
    if (fields.trimmed() == QLatin1String("*"))
        return full;
    Json out = Json::object();
    for (const auto &[name, inner] : splitFields(fields)) {
        // A name the object lacks is skipped and not refused, so asking a folder for its size
        // simply leaves size out.
        const auto it = full.find(name.toStdString());
        if (it == full.end())
            continue;
        // Inner names apply to objects in a list; plain elements such as parent ids are copied as
        // they are. A list named without parentheses comes whole.
        if (!inner.isEmpty() && it->is_array()) {
            Json list = Json::array();
            for (const Json &element : *it)
                list.push_back(element.is_object() ? selectFields(element, inner) : element);
            out[name.toStdString()] = list;
        } else {
            out[name.toStdString()] = *it;
        }
    }
    return out;
}

// Applies when the request names no fields, so parents, size and times have to be asked for.
const QString kDefaultFileFields = QStringLiteral("kind,id,name,mimeType");

HttpResponse notFound(const QString &id)
{
    return googleError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(id));
}

HttpResponse badRequest(const QString &message)
{
    return googleError(400, QStringLiteral("invalid"), message);
}

// A media without a value means the request carried no content, which is not the same as empty
// content: update then leaves the stored bytes alone.
struct Upload {
    Json metadata = Json::object();
    std::optional<QByteArray> media;
    QString mediaType;
    QString problem;
};

Upload readUpload(const HttpRequest &request, bool upload)
{
    Upload u;
    auto parseMetadata = [&u](const QByteArray &bytes) {
        // A blank body keeps the empty object from the initializer, so a create request without
        // metadata gets the default name and type.
        if (bytes.trimmed().isEmpty())
            return;
        try {
            // A parse error throws before the assignment, so metadata is still an empty object
            // when problem is set.
            u.metadata = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        } catch (const std::exception &) {
            u.problem = QStringLiteral("Invalid JSON metadata");
            return;
        }
        if (!u.metadata.is_object())
            u.problem = QStringLiteral("Metadata must be a JSON object");
    };
    if (!upload) {
        parseMetadata(request.body);
        return u;
    }
    const QString type = request.queryValue(QStringLiteral("uploadType"));
    if (type == QLatin1String("media")) {
        u.media = request.body;
        // Parameters are cut off: "text/plain; charset=utf-8" is kept as "text/plain".
        u.mediaType = QString::fromLatin1(request.header("Content-Type").split(';').first().trimmed());
    } else if (type == QLatin1String("multipart")) {
        const auto parts = parseMultipart(request.header("Content-Type"), request.body);
        // The parts are told apart by position alone, metadata first and media second, so the
        // count has to be exact.
        if (!parts || parts->size() != 2) {
            u.problem = QStringLiteral("A multipart upload has a metadata part and a media part");
            return u;
        }
        parseMetadata(parts->at(0).body);
        u.media = parts->at(1).body;
        u.mediaType = QString::fromLatin1(parts->at(1).header("content-type").split(';').first().trimmed());
    } else {
        u.problem = QStringLiteral("Invalid uploadType: ") + type;
    }
    return u;
}

// A member of another type counts as missing: {"name": 5} creates "Untitled" and leaves the name
// unchanged in an update.
std::optional<QString> textMember(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// files parses this text back into the list. No parents must be stored as "[]", since an empty
// text is not valid JSON and would make that parse throw.
QString parentsText(const QStringList &parents)
{
    Json list = Json::array();
    for (const QString &p : parents)
        list.push_back(p.toStdString());
    return QString::fromStdString(list.dump());
}

} // namespace

DriveApi::DriveApi(OfficeStore &store) : _store(store) {}

// Loads the account's files without their bytes: length(content) gives the size, and get fetches
// the content by itself. Files created in the same millisecond keep the order of their rowids.
QList<DriveFile> DriveApi::files(const QString &accountId)
{
    QSqlQuery rows = _store.run(QStringLiteral("SELECT file_id, name, mime_type, parents, trashed, created_ms,"
                                               " modified_ms, length(content) FROM drive_files WHERE account_id = ?"
                                               " ORDER BY created_ms, rowid"),
                                {accountId});
    QList<DriveFile> out;
    while (rows.next()) {
        DriveFile f;
        f.id = rows.value(0).toString();
        f.name = rows.value(1).toString();
        f.mimeType = rows.value(2).toString();
        for (const Json &p : Json::parse(rows.value(3).toString().toStdString()))
            f.parents << QString::fromStdString(p.get<std::string>());
        f.trashed = rows.value(4).toInt() != 0;
        f.createdMs = rows.value(5).toLongLong();
        f.modifiedMs = rows.value(6).toLongLong();
        // length of NULL is NULL, which becomes the -1 that fileJson and get test for. An empty
        // file has length 0 and stays a file.
        f.size = rows.value(7).isNull() ? -1 : rows.value(7).toLongLong();
        out.append(f);
    }
    return out;
}

// Searches the rows of this account alone, so an id belonging to another account is simply not
// found. Each call reads the whole list again.
std::optional<DriveFile> DriveApi::file(const QString &accountId, const QString &id)
{
    for (const DriveFile &f : files(accountId)) {
        if (f.id == id)
            return f;
    }
    return std::nullopt;
}

HttpResponse DriveApi::handle(const HttpRequest &request, const QString &accountId)
{
    const bool upload = request.path.startsWith(QLatin1String("/upload/"));
    const QString prefix = upload ? QStringLiteral("/upload/drive/v3/files") : QStringLiteral("/drive/v3/files");
    if (!request.path.startsWith(prefix))
        return googleError(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
    // What follows the prefix decides the form: nothing is the collection, "/abc" is the file abc.
    // "/abc/copy" or a longer word such as "filesystem" matches neither and ends in the 405 below.
    const QString rest = request.path.mid(prefix.size());
    if (rest.isEmpty()) {
        if (request.method == "GET" && !upload)
            return list(request, accountId);
        if (request.method == "POST")
            return create(request, accountId, upload);
    } else if (rest.startsWith('/') && !rest.mid(1).contains('/')) {
        const QString id = rest.mid(1);
        if (request.method == "GET" && !upload)
            return get(request, accountId, id);
        if (request.method == "PATCH")
            return update(request, accountId, id, upload);
        if (request.method == "DELETE" && !upload)
            return remove(accountId, id);
    }
    return googleError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed"));
}

HttpResponse DriveApi::list(const HttpRequest &request, const QString &accountId)
{
    const QString spaces = request.queryValue(QStringLiteral("spaces"));
    if (!spaces.isEmpty() && spaces != QLatin1String("drive"))
        return badRequest(QStringLiteral("Only the drive space is served"));
    QList<DriveFile> found;
    // Covers parsing, matching and sorting, so a QueryError from any of these becomes a 400.
    try {
        const FilePredicate matches = parseDriveQuery(request.queryValue(QStringLiteral("q")));
        for (const DriveFile &f : files(accountId)) {
            if (matches(f))
                found.append(f);
        }
        sortDriveFiles(found, request.queryValue(QStringLiteral("orderBy")));
    } catch (const QueryError &e) {
        return badRequest(QStringLiteral("Invalid Value: ") + QString::fromUtf8(e.what()));
    }
    Json list = Json::array();
    for (const DriveFile &f : found)
        list.push_back(fileJson(f));
    const Json full{{"kind", "drive#fileList"}, {"incompleteSearch", false}, {"files", list}};
    const QString fields = request.queryValue(QStringLiteral("fields"));
    return HttpResponse::json(selectFields(
        full, fields.isEmpty() ? QStringLiteral("kind,incompleteSearch,files(") + kDefaultFileFields + ')' : fields));
}

HttpResponse DriveApi::create(const HttpRequest &request, const QString &accountId, bool upload)
{
    const Upload u = readUpload(request, upload);
    if (!u.problem.isEmpty())
        return badRequest(u.problem);
    DriveFile f;
    f.id = newFileId();
    f.name = textMember(u.metadata, "name").value_or(QStringLiteral("Untitled"));
    // The type named in the metadata wins, then the type sent with the media, then the general
    // binary type.
    f.mimeType = textMember(u.metadata, "mimeType")
                     .value_or(u.mediaType.isEmpty() ? QStringLiteral("application/octet-stream") : u.mediaType);
    const auto parents = u.metadata.find("parents");
    if (parents != u.metadata.end()) {
        if (!parents->is_array())
            return badRequest(QStringLiteral("parents must be a list"));
        for (const Json &p : *parents) {
            // A parent that is not a text is looked up as an empty id. Each parent must be a
            // folder of the same account, and one bad entry refuses the whole request before
            // anything is stored.
            const QString id = p.is_string() ? QString::fromStdString(p.get<std::string>()) : QString();
            const auto parent = file(accountId, id);
            if (!parent || parent->mimeType != kFolderType)
                return notFound(id);
            f.parents << id;
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    f.createdMs = now;
    f.modifiedMs = now;
    // A client may set its own modification time, for instance to keep that of a local file;
    // createdTime is still the server's clock.
    if (const auto modified = textMember(u.metadata, "modifiedTime")) {
        const auto ms = parseRfc3339(*modified);
        if (!ms)
            return badRequest(QStringLiteral("Invalid modifiedTime"));
        f.modifiedMs = *ms;
    }
    const bool folder = f.mimeType == kFolderType;
    // QByteArray("") is empty but not null, which keeps a file created without media apart from a
    // folder, whose content is stored as NULL. Media sent for a folder is not stored.
    const QByteArray content = u.media.value_or(QByteArray(""));
    f.size = folder ? -1 : content.size();
    _store.run(QStringLiteral("INSERT INTO drive_files (file_id, account_id, name, mime_type, parents, content,"
                              " created_ms, modified_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
               {f.id, accountId, f.name, f.mimeType, parentsText(f.parents),
                folder ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(content), f.createdMs, f.modifiedMs});
    const QString fields = request.queryValue(QStringLiteral("fields"));
    return HttpResponse::json(selectFields(fileJson(f), fields.isEmpty() ? kDefaultFileFields : fields));
}

HttpResponse DriveApi::update(const HttpRequest &request, const QString &accountId, const QString &id, bool upload)
{
    // A copy of the row: the changes below stay in memory until the UPDATE, so an error return on
    // the way leaves the stored file as it was.
    auto f = file(accountId, id);
    if (!f)
        return notFound(id);
    const Upload u = readUpload(request, upload);
    if (!u.problem.isEmpty())
        return badRequest(u.problem);
    // Parents change through the addParents and removeParents query values, not through the body.
    if (u.metadata.contains("parents"))
        return googleError(403, QStringLiteral("fieldNotWritable"),
                           QStringLiteral("The resource body includes fields which are not directly writable."));
    if (const auto name = textMember(u.metadata, "name"))
        f->name = *name;
    if (const auto type = textMember(u.metadata, "mimeType"))
        f->mimeType = *type;
    if (const auto trashed = u.metadata.find("trashed"); trashed != u.metadata.end() && trashed->is_boolean())
        f->trashed = trashed->get<bool>();
    // Removals come first, so a folder named in both lists ends up as a parent. With parents A,
    // removing A and adding B gives B; removing an id that is not there does nothing.
    for (const QString &p : request.queryValue(QStringLiteral("removeParents")).split(',', Qt::SkipEmptyParts))
        f->parents.removeAll(p);
    for (const QString &p : request.queryValue(QStringLiteral("addParents")).split(',', Qt::SkipEmptyParts)) {
        const auto parent = file(accountId, p);
        if (!parent || parent->mimeType != kFolderType)
            return notFound(p);
        // Adding a folder that is already a parent must not list it twice.
        if (!f->parents.contains(p))
            f->parents << p;
    }
    f->modifiedMs = QDateTime::currentMSecsSinceEpoch();
    if (const auto modified = textMember(u.metadata, "modifiedTime")) {
        const auto ms = parseRfc3339(*modified);
        if (!ms)
            return badRequest(QStringLiteral("Invalid modifiedTime"));
        f->modifiedMs = *ms;
    }
    // Metadata and content are two statements, and the transaction keeps a new name from being
    // stored without its new bytes.
    Transaction tx(_store);
    _store.run(
        QStringLiteral("UPDATE drive_files SET name = ?, mime_type = ?, parents = ?, trashed = ?, modified_ms = ?"
                       " WHERE file_id = ? AND account_id = ?"),
        {f->name, f->mimeType, parentsText(f->parents), f->trashed ? 1 : 0, f->modifiedMs, id, accountId});
    if (u.media) {
        _store.run(QStringLiteral("UPDATE drive_files SET content = ? WHERE file_id = ? AND account_id = ?"),
                   {*u.media, id, accountId});
        // The answer is built from this copy and not read again, so its size has to follow the new
        // content.
        f->size = u.media->size();
    }
    tx.commit();
    const QString fields = request.queryValue(QStringLiteral("fields"));
    return HttpResponse::json(selectFields(fileJson(*f), fields.isEmpty() ? kDefaultFileFields : fields));
}

HttpResponse DriveApi::get(const HttpRequest &request, const QString &accountId, const QString &id)
{
    const auto f = file(accountId, id);
    if (!f)
        return notFound(id);
    if (request.queryValue(QStringLiteral("alt")) == QLatin1String("media")) {
        // A negative size stands for NULL content, so there are no bytes to send.
        if (f->size < 0)
            return googleError(403, QStringLiteral("fileNotDownloadable"),
                               QStringLiteral("Only files with binary content can be downloaded."));
        const auto content = _store.value(
            QStringLiteral("SELECT content FROM drive_files WHERE file_id = ? AND account_id = ?"), {id, accountId});
        return HttpResponse::bytes(content.value_or(QVariant()).toByteArray(), f->mimeType.toUtf8());
    }
    const QString fields = request.queryValue(QStringLiteral("fields"));
    return HttpResponse::json(selectFields(fileJson(*f), fields.isEmpty() ? kDefaultFileFields : fields));
}

// Deletes for good instead of setting the trashed flag, which is done through update.
HttpResponse DriveApi::remove(const QString &accountId, const QString &id)
{
    const QList<DriveFile> all = files(accountId);
    if (std::none_of(all.begin(), all.end(), [&](const DriveFile &f) { return f.id == id; }))
        return notFound(id);
    // A folder goes with everything inside it.
    QStringList doomed{id};
    // The list grows while it is walked, so the loop goes by index and checks size() each time.
    // With folder A holding folder B holding file c, it grows from A to A, B and then A, B, c.
    for (qsizetype i = 0; i < doomed.size(); ++i) {
        for (const DriveFile &f : all) {
            // One parent on the list is enough, even when the file has others outside it. The
            // second test keeps a file with two such parents from being added twice, and ends the
            // walk if folders contain each other.
            if (f.parents.contains(doomed[i]) && !doomed.contains(f.id))
                doomed << f.id;
        }
    }
    // One transaction for all the rows, so a folder is not left half deleted.
    Transaction tx(_store);
    for (const QString &gone : doomed)
        _store.run(QStringLiteral("DELETE FROM drive_files WHERE file_id = ? AND account_id = ?"), {gone, accountId});
    tx.commit();
    return HttpResponse::empty(204);
}

} // namespace stand_in
