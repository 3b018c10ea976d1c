/*
 * Opens the SQLite database, brings its schema up to date and runs every statement for the
 * handlers. The constructor prepares the folder and file before connecting, sets the connection's
 * options and then migrates, so a store that exists is ready for use. Failures of statements,
 * begin and commit surface as StoreError, which lets a Transaction unwind and roll back.
 */
#include "office_store.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QUuid>

namespace stand_in {

namespace {

// Version 1: users, team members, Google accounts, codes, tokens and Drive files.
const char *const kSchemaV1[] = {
    "CREATE TABLE users (user_id TEXT PRIMARY KEY, email TEXT NOT NULL, name TEXT NOT NULL, photo_url TEXT,"
    " role TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)",
    "CREATE INDEX users_email ON users (email COLLATE NOCASE)",
    "CREATE TABLE team_members (member_id INTEGER PRIMARY KEY AUTOINCREMENT, owner_id TEXT NOT NULL,"
    " member_email TEXT NOT NULL COLLATE NOCASE, member_user_id TEXT, role TEXT NOT NULL, status TEXT NOT NULL,"
    " created_at TEXT NOT NULL, updated_at TEXT NOT NULL, UNIQUE (owner_id, member_email))",
    "CREATE TABLE google_accounts (account_id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " name TEXT NOT NULL)",
    // Codes and tokens are kept as their SHA-256 only.
    "CREATE TABLE google_codes (code_hash TEXT PRIMARY KEY, client_id TEXT NOT NULL, redirect_uri TEXT NOT NULL,"
    " challenge TEXT NOT NULL, challenge_method TEXT NOT NULL, scope TEXT NOT NULL, offline INTEGER NOT NULL,"
    " account_id TEXT NOT NULL, expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE google_tokens (token_hash TEXT PRIMARY KEY, kind TEXT NOT NULL, client_id TEXT NOT NULL,"
    " account_id TEXT NOT NULL, scope TEXT NOT NULL, expires_at INTEGER)",
    "CREATE TABLE drive_files (file_id TEXT PRIMARY KEY, account_id TEXT NOT NULL, name TEXT NOT NULL,"
    " mime_type TEXT NOT NULL, parents TEXT NOT NULL, content BLOB, created_ms INTEGER NOT NULL,"
    " modified_ms INTEGER NOT NULL, trashed INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX drive_files_account ON drive_files (account_id)",
};

} // namespace

// The random part of the connection name lets several stores live in one process; Qt would replace
// an existing connection added under the same name.
OfficeStore::OfficeStore(const QString &dataDir)
    : _connection(QStringLiteral("office-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!QDir().mkpath(dataDir))
        throw StoreError("cannot create the data folder " + dataDir.toStdString());
    // The office's records, keys and uploads are the owner's alone: the folder and the database (with the
    // files SQLite puts beside it, which take the database's mode) are owner-only.
    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    // A folder needs the execute bit to be entered, so it gets one that the database file does
    // not.
    QFile::setPermissions(dataDir, ownerOnly | QFile::ExeOwner);
    const QString database = QDir(dataDir).filePath(QStringLiteral("office.sqlite"));
    // The file is made here, not by SQLite, so that its mode is already narrowed when SQLite opens
    // it. An empty file is a valid new database.
    if (!QFile::exists(database)) {
        QFile create(database);
        if (!create.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw StoreError("cannot create the database " + database.toStdString());
    }
    QFile::setPermissions(database, ownerOnly);
    _db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), _connection);
    _db.setDatabaseName(database);
    if (!_db.open())
        throw StoreError("cannot open the database: " + _db.lastError().text().toStdString());
    // These run before migrate because SQLite ignores a change of foreign_keys inside a
    // transaction. That setting also belongs to the connection, so it is needed at each start.
    run(QStringLiteral("PRAGMA journal_mode = WAL"));
    run(QStringLiteral("PRAGMA foreign_keys = ON"));
    migrate();
}

OfficeStore::~OfficeStore()
{
    // The member handle has to be let go before removeDatabase, or Qt warns that the connection is
    // still in use. Queries returned by run must be gone by then as well.
    _db.close();
    _db = QSqlDatabase();
    QSqlDatabase::removeDatabase(_connection);
}

void OfficeStore::migrate()
{
    // SQLite answers 0 for a database that never set it, so there is always a row to read, and a
    // new file takes the path below.
    const int version = value(QStringLiteral("PRAGMA user_version"))->toInt();
    if (version >= 1)
        return;
    // SQLite's table creation and user_version both follow the transaction, so a failure halfway
    // leaves version 0 with no tables, and the next start can try again.
    begin();
    try {
        for (const char *statement : kSchemaV1)
            run(QString::fromLatin1(statement));
        run(QStringLiteral("PRAGMA user_version = 1"));
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

// The returned query stands before its first row, so callers call next() before reading a value.
QSqlQuery OfficeStore::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(_db);
    if (!query.prepare(sql))
        throw StoreError("cannot prepare: " + query.lastError().text().toStdString());
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        throw StoreError("cannot run: " + query.lastError().text().toStdString());
    return query;
}

// Nothing means no row at all; a row whose column is NULL gives a null QVariant instead.
std::optional<QVariant> OfficeStore::value(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = run(sql, values);
    if (!query.next())
        return std::nullopt;
    return query.value(0);
}

// SQLite does not nest transactions, so opening a second one on this store while the first is open
// throws.
void OfficeStore::begin()
{
    if (!_db.transaction())
        throw StoreError("cannot begin: " + _db.lastError().text().toStdString());
}

void OfficeStore::commit()
{
    if (!_db.commit())
        throw StoreError("cannot commit: " + _db.lastError().text().toStdString());
}

// Does not throw, since it runs from Transaction's destructor, possibly while another exception is
// on its way.
void OfficeStore::rollback()
{
    _db.rollback();
}

} // namespace stand_in
