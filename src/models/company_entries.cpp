#include "models/company_entries.h"

#include "utils/account_formats.h"
#include "utils/record_dates.h"
#include "models/imported_worker.h"

#include <QUuid>


namespace orlumo::entries {

using kovra::Value;

QString textOf(const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        return {};
    case Value::Type::String:
        return value.toString();
    case Value::Type::Int:
        return QString::number(value.toInt());
    case Value::Type::Double:
        // A ten-digit iqama stored as a number reads 2400000000.0, never 2.4e+09.
        return shortestNumberText(value.toDouble());
    case Value::Type::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::DateTime:
        return value.toDateTime().toIso8601();
    case Value::Type::DateTimeWithoutTZ:
        return value.toDateTimeWithoutTZ().toIso8601();
    case Value::Type::BigInt:
        return value.toBigInt().toString();
    case Value::Type::KovraList:
    case Value::Type::Object:
        return {};
    default:
        try {
            return QString::fromStdString(value.toJsonText());
        } catch (const std::exception &) {
            return {};
        }
    }
}

QString text(const Map &entry, const QString &key)
{
    return textOf(entry.value(key));
}

QString ensureUiId(Map &entry)
{
    const Value &current = entry.value(kUiId);
    if (current.isString() && !current.toString().isEmpty())
        return current.toString();
    QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (entry.contains(kUiId))
        entry[kUiId] = id;
    else
        entry.insert(kUiId, id);
    return id;
}

QString uiIdOf(const Map &entry)
{
    return entry.value(kUiId).stringOr();
}

Map withoutUiId(const Map &entry)
{
    Map out;
    out.reserve(entry.size());
    for (const auto &[key, value] : entry)
        if (!(key.isString() && key.toString() == kUiId))
            out.insert(key, value);
    return out;
}

namespace {
bool valueFreeOfUiIds(const Value &value)
{
    if (value.isMap()) {
        for (const auto &[key, nested] : value.toMap())
            if ((key.isString() && key.toString() == kUiId) || !valueFreeOfUiIds(nested))
                return false;
    } else if (value.isList()) {
        for (const Value &element : value.toList())
            if (!valueFreeOfUiIds(element))
                return false;
    }
    return true;
}
} // namespace

bool freeOfUiIds(const MapList &list)
{
    for (const Map &m : list)
        if (!valueFreeOfUiIds(Value(m)))
            return false;
    return true;
}

MapList withoutUiIds(const MapList &list)
{
    MapList out;
    out.reserve(list.size());
    for (const Map &m : list)
        out.push_back(withoutUiId(m));
    return out;
}

// ---------------------------------------------------------------- dates

std::optional<QDate> dateOf(const Value &value)
{
    const std::optional<kovra::DateTime> parsed = readDateLenient(value);
    if (!parsed)
        return std::nullopt;
    const QDate date = parsed->toQDateTime().toLocalTime().date();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString isoMidnight(const QDate &date)
{
    return kovra::DateTime::fromQDateTime(QDateTime(date, QTime(0, 0), Qt::LocalTime)).toIso8601();
}

Value dateValue(const std::optional<QDate> &date)
{
    return date && date->isValid() ? Value(isoMidnight(*date)) : Value();
}

QString shortDate(const QDate &date)
{
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

// ---------------------------------------------------------------- logins

Map newLogin()
{
    Map m;
    ensureUiId(m);
    m.insert("provider", QString());
    m.insert("name", QString());
    m.insert("password", QString());
    return m;
}

Map loginForEditor(const Map &stored)
{
    Map m = stored;
    if (m.contains("number") && !m.contains("password")) {
        const QString legacy = textOf(m.value("number"));
        m.remove("number");
        m.insert("password", legacy);
    }
    for (const char *key : {"provider", "name", "password"})
        if (!m.contains(key))
            m.insert(key, QString());
    ensureUiId(m);
    return m;
}

Map loginForSave(const Map &entry)
{
    Map m;
    m.reserve(3);
    for (const char *key : {"provider", "name", "password"})
        m.insert(key, textOf(entry.value(key)));
    return m;
}

// ---------------------------------------------------------------- licences

Map newLicence()
{
    Map m;
    ensureUiId(m);
    m.insert("name", QString());
    m.insert("number", QString());
    m.insert("expiry", Value());
    return m;
}

// ---------------------------------------------------------------- workers

Map newWorker()
{
    Map m;
    ensureUiId(m);
    m.insert("name", QString());
    m.insert("iqama", QString());
    m.insert("phone", QString());
    m.insert("expiry", Value());
    m.insert("documents", Value::List{});
    m.insert("attachments", Value::List{});
    return m;
}

Map workerForEditor(const Map &stored)
{
    Map m = stored;
    ensureUiId(m);
    // Lists of its own, so the editor never reaches into the stored record. A value that is no list
    // is left as it is rather than lost.
    const Value documents = m.value("documents");
    if (documents.isNull())
        m.insert("documents", Value::List{}); // replaces a null in place, appends a missing key
    else if (documents.isList())
        m["documents"] = Value(Value::List(documents.toList()));
    const Value attachments = m.value("attachments");
    if (attachments.isList()) {
        Value::List copies;
        for (const Value &a : attachments.toList())
            copies.push_back(a.isMap() ? Value(Map(a.toMap())) : a);
        m["attachments"] = Value(std::move(copies));
    }
    return m;
}

Map workerFromImport(const ImportedWorker &worker)
{
    Map m;
    m.insert(kUiId, worker.uiId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : worker.uiId);
    m.insert("name", worker.name);
    m.insert("iqama", worker.iqama);
    m.insert("phone", worker.phone);
    m.insert("job", worker.job);
    m.insert("nationality", worker.nationality);
    m.insert("expiry", worker.expiry ? Value(*worker.expiry) : Value());
    Value::List documents;
    for (const ImportedWorkerDocument &d : worker.documents) {
        Map doc;
        doc.insert("name", d.name);
        if (d.number)
            doc.insert("number", *d.number);
        if (d.expiryDate)
            doc.insert("expiryDate", *d.expiryDate);
        documents.push_back(Value(std::move(doc)));
    }
    m.insert("documents", Value(std::move(documents)));
    m.insert("attachments", Value::List{});
    return m;
}

// ---------------------------------------------------------------- worker documents

Map workerDocument(const QString &name, const QString &number, const std::optional<QDate> &expiry)
{
    Map m;
    m.insert("name", name.trimmed());
    m.insert("number", number.trimmed());
    m.insert("expiryDate", dateValue(expiry));
    return m;
}

std::optional<QDate> documentExpiry(const Map &document)
{
    const Value &primary = document.value("expiryDate");
    return dateOf(primary.isNull() ? document.value("expiry") : primary);
}

// ---------------------------------------------------------------- attachments

FileNameParts splitFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot)};
}

Map attachmentEntry(const QString &pickedFileName, const QString &copyPath, qint64 size, const QDateTime &uploadedAt)
{
    const FileNameParts parts = splitFileName(pickedFileName);
    Map m;
    m.insert("name", parts.baseName);
    m.insert("originalName", pickedFileName);
    m.insert("path", copyPath);
    m.insert("size", size);
    m.insert("extension", parts.extension);
    m.insert("uploadedAt", kovra::DateTime::fromQDateTime(uploadedAt.toLocalTime()).toIso8601());
    return m;
}

bool isServerPath(const QString &path)
{
    return path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://"));
}

} // namespace orlumo::entries
