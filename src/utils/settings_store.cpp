#include "utils/settings_store.h"
#include "utils/private_files.h"

#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/work_pool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMutex>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace orlumo {

using json = nlohmann::ordered_json;

namespace {
std::string key8(const QString &key)
{
    return key.toStdString();
}

bool writeFile(const QString &path, const std::string &text)
{
    makeMissingFoldersPrivate(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        qCWarning(lcSettings) << "cannot write settings file" << path << f.errorString();
        return false;
    }
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(text.data(), qint64(text.size()));
    if (!f.commit()) {
        qCWarning(lcSettings) << "cannot replace settings file" << path << f.errorString();
        return false;
    }
    return true;
}
// A parse started by readAhead(); nothing when the file is missing or unreadable, which the store's own
// reading then deals with.
struct ReadAhead {
    QString path;
    QFuture<std::optional<json>> parsed;
};

std::optional<ReadAhead> &readAheadSlot()
{
    static std::optional<ReadAhead> slot;
    return slot;
}

std::optional<json> parseFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    json doc = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return std::nullopt;
    return doc;
}

} // namespace

void SettingsStore::readAhead(const QString &filePath)
{
    readAheadSlot() = ReadAhead{filePath, QtConcurrent::run(&workPool(), [filePath] { return parseFile(filePath); })};
}

struct SettingsStore::Writer {
    Clock *clock = nullptr;
    qint64 delayMs = 0;
    int timer = -1;     // the write-behind armed on the clock
    bool dirty = false; // memory holds writes not yet handed to the file
    QFuture<void> task; // the pool thread's replacements
    // Shared with the pool thread.
    QMutex mutex;
    std::optional<std::string> next; // the latest text not yet written; older ones are passed over
    bool running = false;
    bool failed = false; // the last replacement failed

    static void drain(const std::shared_ptr<Writer> &w, const QString &path)
    {
        for (;;) {
            std::string text;
            {
                QMutexLocker lock(&w->mutex);
                if (!w->next) {
                    w->running = false;
                    return;
                }
                text = std::move(*w->next);
                w->next.reset();
            }
            const bool ok = writeFile(path, text);
            QMutexLocker lock(&w->mutex);
            w->failed = !ok;
        }
    }
};

SettingsStore::SettingsStore(QString filePath, QObject *parent) : QObject(parent), _path(std::move(filePath))
{
    reload();
}

SettingsStore::~SettingsStore()
{
    if (_writer)
        flush();
}

void SettingsStore::setWriteBehind(Clock &clock, qint64 delayMs)
{
    if (!_writer) {
        _writer = std::make_shared<Writer>();
        if (QCoreApplication::instance())
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    }
    _writer->clock = &clock;
    _writer->delayMs = std::max<qint64>(delayMs, 0);
}

bool SettingsStore::hasPendingWrites() const
{
    if (!_writer)
        return false;
    QMutexLocker lock(&_writer->mutex);
    return _writer->dirty || _writer->running || _writer->failed;
}

void SettingsStore::changedLater()
{
    Writer &w = *_writer;
    w.dirty = true;
    if (w.timer < 0)
        w.timer = w.clock->schedule(w.delayMs, this, [this] {
            _writer->timer = -1;
            writeBehindNow();
        });
}

void SettingsStore::writeBehindNow()
{
    const std::shared_ptr<Writer> w = _writer;
    if (!w->dirty)
        return;
    w->dirty = false;
    std::string text = serialize(_values);
    bool start = false;
    {
        QMutexLocker lock(&w->mutex);
        w->next = std::move(text);
        start = !std::exchange(w->running, true);
    }
    if (start)
        w->task = QtConcurrent::run(&workPool(), [w, path = _path] { Writer::drain(w, path); });
}

bool SettingsStore::flush()
{
    if (!_writer)
        return true;
    Writer &w = *_writer;
    if (w.timer >= 0) {
        w.clock->cancel(w.timer);
        w.timer = -1;
    }
    w.task.waitForFinished();
    bool failed = false;
    {
        QMutexLocker lock(&w.mutex);
        failed = w.failed;
    }
    if (!w.dirty && !failed)
        return true;
    w.dirty = false;
    const bool ok = persist(_values);
    QMutexLocker lock(&w.mutex);
    w.failed = !ok;
    return ok;
}

void SettingsStore::replaceValues(json values)
{
    _values = std::move(values);
    _index.clear();
    _indexed = false;
}

bool SettingsStore::changedInPlace(const QStringList &keys)
{
    _index.clear();
    _indexed = false;
    changedLater();
    for (const QString &k : keys)
        emit changed(k);
    return true;
}

void SettingsStore::reload()
{
    if (_writer)
        flush();
    if (auto &ahead = readAheadSlot(); ahead && ahead->path == _path) {
        std::optional<json> parsed = ahead->parsed.result();
        ahead.reset();
        if (parsed) {
            replaceValues(std::move(*parsed));
            return;
        }
    }
    replaceValues(json::object());
    QFile f(_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcSettings) << "cannot read settings file" << _path << f.errorString();
        return;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    json doc = json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // Keep the unreadable file aside rather than overwrite it on the next write.
        const QString aside = _path + ".corrupt-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(_path, aside);
        qCWarning(lcSettings) << "settings file unreadable, moved aside to" << aside;
        return;
    }
    replaceValues(std::move(doc));
}

const json *SettingsStore::find(const QString &key) const
{
    if (!_indexed) {
        _index.reserve(_values.size());
        for (auto it = _values.begin(); it != _values.end(); ++it)
            _index.emplace(it.key(), &*it);
        _indexed = true;
    }
    const auto found = _index.find(key8(key));
    return found == _index.end() ? nullptr : found->second;
}

std::optional<bool> SettingsStore::getBool(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> SettingsStore::getInt(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->is_number_unsigned() ? qint64(v->get<quint64>()) : v->get<qint64>();
}

std::optional<double> SettingsStore::getDouble(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<QString> SettingsStore::getString(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> SettingsStore::getStringList(const QString &key) const
{
    const json *v = find(key);
    if (!v || !v->is_array())
        return std::nullopt;
    QStringList out;
    for (const auto &e : *v) {
        if (!e.is_string())
            return std::nullopt;
        out << QString::fromStdString(e.get<std::string>());
    }
    return out;
}

QString SettingsStore::encodeKeyPart(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

bool SettingsStore::contains(const QString &key) const
{
    return find(key) != nullptr;
}

QStringList SettingsStore::keys() const
{
    QStringList out;
    for (auto it = _values.begin(); it != _values.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

bool SettingsStore::put(const QString &key, json value)
{
    // Changed in place rather than on a copy: the file holds thousands of alert marks, and copying them
    // for every write costs more than writing them.
    const std::string k = key8(key);
    if (const auto it = _values.find(k); it != _values.end()) {
        json previous = std::exchange(*it, std::move(value));
        if (!_writer && !persist(_values)) {
            *it = std::move(previous);
            return false;
        }
    } else {
        _values[k] = std::move(value);
        // Appending may move every value: the look-up table is made again when next needed.
        _index.clear();
        _indexed = false;
        if (!_writer && !persist(_values)) {
            _values.erase(k);
            return false;
        }
    }
    if (_writer)
        changedLater();
    emit changed(key);
    return true;
}

bool SettingsStore::setBools(const std::vector<std::pair<QString, bool>> &values)
{
    if (values.empty())
        return true;
    if (_writer) {
        QStringList keys;
        for (const auto &[key, value] : values) {
            _values[key8(key)] = value;
            keys << key;
        }
        return changedInPlace(keys);
    }
    json next = _values;
    for (const auto &[key, value] : values)
        next[key8(key)] = value;
    if (!persist(next))
        return false;
    replaceValues(std::move(next));
    for (const auto &[key, value] : values)
        emit changed(key);
    return true;
}

bool SettingsStore::setBool(const QString &key, bool value)
{
    return put(key, value);
}
bool SettingsStore::setInt(const QString &key, qint64 value)
{
    return put(key, value);
}
bool SettingsStore::setDouble(const QString &key, double value)
{
    return put(key, value);
}
bool SettingsStore::setString(const QString &key, const QString &value)
{
    return put(key, value.toStdString());
}

bool SettingsStore::setStringList(const QString &key, const QStringList &value)
{
    json arr = json::array();
    for (const QString &s : value)
        arr.push_back(s.toStdString());
    return put(key, std::move(arr));
}

bool SettingsStore::remove(const QString &key)
{
    if (!contains(key))
        return true;
    if (_writer) {
        _values.erase(key8(key));
        return changedInPlace({key});
    }
    json next = _values;
    next.erase(key8(key));
    if (!persist(next))
        return false;
    replaceValues(std::move(next));
    emit changed(key);
    return true;
}

bool SettingsStore::clear()
{
    const QStringList old = keys();
    if (_writer) {
        _values = json::object();
        return changedInPlace(old);
    }
    if (!persist(json::object()))
        return false;
    replaceValues(json::object());
    for (const QString &k : old)
        emit changed(k);
    return true;
}

bool SettingsStore::persist(const json &doc) const
{
    return writeFile(_path, serialize(doc));
}

std::string SettingsStore::serialize(const json &doc) const
{
    // Written into room for the whole text at once: growing a half-megabyte text step by step copies it
    // over and over.
    std::string text;
    text.reserve(_lastTextSize + _lastTextSize / 8 + 256);
    nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(text), '\t',
                                              json::error_handler_t::replace);
    writer.dump(doc, true, false, 1);
    _lastTextSize = text.size();
    return text;
}

} // namespace orlumo
