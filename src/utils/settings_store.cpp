#include "utils/settings_store.h"

#include "utils/clock.h"
#include "utils/logging.h"
#include "utils/private_files.h"
#include "utils/work_pool.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QMetaMethod>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>

namespace orlumo {

using json = nlohmann::ordered_json;

// ---------------------------------------------------------------- Table

// The keys in the order they were first stored, with a look-up by name. Entries are only ever added at
// the end; a removed one stays as a gap until gaps outnumber the rest. They sit in blocks shared with
// the copies handed to the writer: a block is copied only when changed while a copy holds it, so taking
// a copy for the file costs a pointer per block, not a copy of every key.
class SettingsStore::Table {
public:
    struct Entry {
        std::string key;
        json value;
        bool live = true;
    };
    static constexpr std::size_t kBlock = 512;
    using Block = std::vector<Entry>;
    using Blocks = std::vector<std::shared_ptr<const Block>>;

    const json *find(const std::string &key) const
    {
        const auto it = _index.find(key);
        return it == _index.end() ? nullptr : &at(it->second).value;
    }

    // Replaces the value of a key in its place, or adds the key at the end.
    void set(const std::string &key, json value)
    {
        if (const auto it = _index.find(key); it != _index.end()) {
            mutableAt(it->second).value = std::move(value);
            return;
        }
        if (_blocks.empty() || _blocks.back()->size() == kBlock) {
            auto block = std::make_shared<Block>();
            block->reserve(kBlock);
            _blocks.push_back(std::move(block));
        }
        Block &last = mutableBlock(_blocks.size() - 1);
        last.push_back(Entry{key, std::move(value), true});
        _index.emplace(key, _slots++);
    }

    bool erase(const std::string &key)
    {
        const auto it = _index.find(key);
        if (it == _index.end())
            return false;
        Entry &entry = mutableAt(it->second);
        entry.live = false;
        entry.value = json();
        _index.erase(it);
        if (_slots - _index.size() > 4 * kBlock && _slots - _index.size() > _index.size())
            compact();
        return true;
    }

    std::size_t size() const { return _index.size(); }

    std::size_t lastTextSize = 0; // of the file last written without write-behind

    template <typename F> void forEach(F &&f) const { forEachIn(_blocks, f); }
    template <typename F> static void forEachIn(const Blocks &blocks, F &&f)
    {
        for (const auto &block : blocks)
            for (const Entry &entry : *block)
                if (entry.live)
                    f(entry.key, entry.value);
    }

    // The value of key before a change, to put back when the file refuses the change.
    std::optional<json> previous(const std::string &key) const
    {
        const json *v = find(key);
        return v ? std::optional<json>(*v) : std::nullopt;
    }
    void undo(const std::string &key, std::optional<json> previous)
    {
        if (previous)
            set(key, std::move(*previous)); // in its place
        else
            erase(key);
    }

    // What the file is written from: unchanged by later changes to this table.
    const Blocks &snapshot() const { return _blocks; }

    // The file's text, as the JSON library writes an object with a tab for each level: stored files and
    // the files written from them stay the same byte for byte.
    static std::string serialize(const Blocks &blocks, std::size_t reserve, const std::string *leftOut = nullptr)
    {
        std::string text;
        text.reserve(reserve);
        nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(text), '\t',
                                                  json::error_handler_t::replace);
        bool first = true;
        forEachIn(blocks, [&](const std::string &key, const json &value) {
            if (leftOut && key == *leftOut)
                return;
            text += first ? "{\n\t" : ",\n\t";
            first = false;
            writer.dump(json(key), true, false, 1, 1);
            text += ": ";
            writer.dump(value, true, false, 1, 1);
        });
        text += first ? "{}" : "\n}";
        return text;
    }

private:
    const Entry &at(std::size_t slot) const { return (*_blocks[slot / kBlock])[slot % kBlock]; }
    Entry &mutableAt(std::size_t slot) { return mutableBlock(slot / kBlock)[slot % kBlock]; }

    Block &mutableBlock(std::size_t i)
    {
        std::shared_ptr<const Block> &block = _blocks[i];
        if (block.use_count() > 1) {
            auto copy = std::make_shared<Block>(*block);
            copy->reserve(kBlock);
            block = std::move(copy);
        }
        // The writer's last reads of a block it let go come before these changes.
        std::atomic_thread_fence(std::memory_order_acquire);
        return const_cast<Block &>(*block);
    }

    void compact()
    {
        Table fresh;
        forEach([&fresh](const std::string &key, const json &value) { fresh.set(key, value); });
        *this = std::move(fresh);
    }

    Blocks _blocks;
    std::unordered_map<std::string, std::size_t> _index; // key to its slot
    std::size_t _slots = 0;
};

namespace {

using Table = SettingsStore::Table;

// Builds the table straight from the parser's events: a JSON object with every key placed at once would
// look each one up among all before it. A key given twice keeps its first place and its last value, as
// the JSON library has it.
class TableReader {
public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    explicit TableReader(Table &table) : _table(table) {}

    bool null() { return value(nullptr); }
    bool boolean(bool v) { return value(v); }
    bool number_integer(number_integer_t v) { return value(v); }
    bool number_unsigned(number_unsigned_t v) { return value(v); }
    bool number_float(number_float_t v, const string_t &) { return value(v); }
    bool string(string_t &v) { return value(std::move(v)); }
    bool binary(binary_t &v) { return value(json::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool key(string_t &k)
    {
        if (_stack.empty())
            _key = std::move(k);
        else
            _stack.back().second = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

    bool whole() const { return _topDone; }

private:
    // Where the next value goes: the top-level object's key, or the innermost open value.
    json *place(json v)
    {
        auto &[parent, key] = _stack.back();
        if (parent->is_array()) {
            parent->push_back(std::move(v));
            return &parent->back();
        }
        json &slot = (*parent)[key];
        slot = std::move(v);
        return &slot;
    }

    bool value(json v)
    {
        if (!_topOpen)
            return false; // the file must hold an object
        if (_stack.empty())
            _table.set(_key, std::move(v));
        else
            place(std::move(v));
        return true;
    }

    bool open(json container)
    {
        if (!_topOpen) {
            if (!container.is_object() || _topDone)
                return false;
            _topOpen = true;
            return true;
        }
        if (_stack.empty()) {
            _current = std::move(container);
            _stack.emplace_back(&_current, std::string());
        } else {
            _stack.emplace_back(place(std::move(container)), std::string());
        }
        return true;
    }

    bool close()
    {
        if (_stack.empty()) {
            _topOpen = false;
            _topDone = true;
            return true;
        }
        _stack.pop_back();
        if (_stack.empty())
            _table.set(_key, std::move(_current));
        return true;
    }

    Table &_table;
    bool _topOpen = false;
    bool _topDone = false;
    std::string _key;
    json _current;
    std::vector<std::pair<json *, std::string>> _stack;
};

std::optional<Table> parseTable(const QByteArray &bytes)
{
    Table table;
    TableReader reader(table);
    if (!json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader) || !reader.whole())
        return std::nullopt;
    return table;
}

std::optional<WriteFailure> lastFailureCopy(const std::unique_ptr<WriteFailure> &failure)
{
    return failure ? std::optional<WriteFailure>(*failure) : std::nullopt;
}

std::string key8(const QString &key)
{
    return key.toStdString();
}

std::optional<WriteFailure> writeFile(const QString &path, const std::string &text)
{
    makeMissingFoldersPrivate(QFileInfo(path).absolutePath()); // a folder that cannot be made fails the write
    std::optional<WriteFailure> failure =
        writeFileWhole(path, QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    if (failure)
        qCWarning(lcSettings).noquote() << "cannot replace settings file" << failure->detail();
    return failure;
}

// What reading the file gave: the table, or why there is none.
struct ReadOutcome {
    std::optional<Table> table;
    bool missing = false;
    bool unparsable = false;
    QString error;
};

ReadOutcome readFile(const QString &path)
{
    ReadOutcome out;
    QFile f(path);
    if (!f.exists()) {
        out.missing = true;
        return out;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        out.error = f.errorString();
        return out;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        out.error = f.errorString();
        return out;
    }
    out.table = parseTable(bytes);
    out.unparsable = !out.table;
    return out;
}

// A parse started by readAhead(): the store made next for that file takes it.
struct ReadAhead {
    QString path;
    QFuture<ReadOutcome> parsed;
};

std::optional<ReadAhead> &readAheadSlot()
{
    static std::optional<ReadAhead> slot;
    return slot;
}

} // namespace

void SettingsStore::readAhead(const QString &filePath)
{
    readAheadSlot() = ReadAhead{filePath, QtConcurrent::run(&workPool(), [filePath] { return readFile(filePath); })};
}

// ---------------------------------------------------------------- write-behind

struct SettingsStore::Writer {
    Clock *clock = nullptr;
    qint64 delayMs = 0;
    int timer = -1;     // the write-behind armed on the clock
    bool dirty = false; // memory holds writes not yet handed to the file
    QFuture<void> task; // the pool thread's replacements
    // Shared with the pool thread.
    QMutex mutex;
    std::optional<Table::Blocks> next; // the latest copy not yet written; older ones are passed over
    bool running = false;
    std::optional<WriteFailure> failed; // of the last replacement
    std::atomic<std::size_t> lastTextSize{0};

    // store outlives the run: it waits for it before it goes.
    static void drain(const std::shared_ptr<Writer> &w, const QString &path, SettingsStore *store)
    {
        for (;;) {
            Table::Blocks blocks;
            {
                QMutexLocker lock(&w->mutex);
                if (!w->next) {
                    w->running = false;
                    return;
                }
                blocks = std::move(*w->next);
                w->next.reset();
            }
            const std::size_t last = w->lastTextSize.load();
            const std::string text = Table::serialize(blocks, last + last / 8 + 256);
            blocks.clear(); // the blocks are the window thread's own again
            w->lastTextSize.store(text.size());
            std::optional<WriteFailure> failure = writeFile(path, text);
            {
                QMutexLocker lock(&w->mutex);
                w->failed = failure;
            }
            if (failure)
                QMetaObject::invokeMethod(
                    store, [store, failure = *failure] { store->failedBehind(failure); }, Qt::QueuedConnection);
        }
    }
};

SettingsStore::SettingsStore(QString filePath, QObject *parent)
    : QObject(parent), _path(std::move(filePath)), _table(std::make_unique<Table>())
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

std::optional<WriteFailure> SettingsStore::lastWriteFailure() const
{
    if (_writer) {
        QMutexLocker lock(&_writer->mutex);
        if (_writer->failed)
            return _writer->failed;
    }
    if (_lastFailure)
        return *_lastFailure;
    return std::nullopt;
}

void SettingsStore::failedBehind(const WriteFailure &failure)
{
    emit writeFailed(failure.message(), failure.detail());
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
    bool start = false;
    {
        QMutexLocker lock(&w->mutex);
        w->next = _table->snapshot();
        start = !std::exchange(w->running, true);
    }
    if (start)
        w->task = QtConcurrent::run(&workPool(), [w, path = _path, this] { Writer::drain(w, path, this); });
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
        failed = w.failed.has_value();
    }
    if (!w.dirty && !failed)
        return true;
    w.dirty = false;
    const bool ok = persist(*_table);
    QMutexLocker lock(&w.mutex);
    w.failed = lastFailureCopy(_lastFailure);
    return ok;
}

void SettingsStore::reload()
{
    if (_writer)
        flush();
    _readFailure.reset();
    ReadOutcome read;
    if (auto &ahead = readAheadSlot(); ahead && ahead->path == _path) {
        read = ahead->parsed.takeResult();
        ahead.reset();
    } else {
        read = readFile(_path);
    }
    if (read.table) {
        *_table = std::move(*read.table);
        return;
    }
    *_table = Table();
    if (read.missing)
        return;
    if (read.unparsable) {
        // Kept aside rather than overwritten by the next write.
        const QString aside = _path + ".corrupt-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(_path, aside);
        qCWarning(lcSettings) << "settings file unreadable, moved aside to" << aside;
        _readFailure = QStringLiteral("%1: not readable settings, kept as %2")
                           .arg(QDir::toNativeSeparators(_path), QDir::toNativeSeparators(aside));
        return;
    }
    qCWarning(lcSettings) << "cannot read settings file" << _path << read.error;
    _readFailure = QDir::toNativeSeparators(_path) + QStringLiteral(": ") + read.error;
}

// ---------------------------------------------------------------- reading

std::optional<bool> SettingsStore::getBool(const QString &key) const
{
    const json *v = _table->find(key8(key));
    if (!v || !v->is_boolean())
        return std::nullopt;
    return v->get<bool>();
}

std::optional<qint64> SettingsStore::getInt(const QString &key) const
{
    const json *v = _table->find(key8(key));
    if (!v || !v->is_number_integer())
        return std::nullopt;
    return v->is_number_unsigned() ? qint64(v->get<quint64>()) : v->get<qint64>();
}

std::optional<double> SettingsStore::getDouble(const QString &key) const
{
    const json *v = _table->find(key8(key));
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

std::optional<QString> SettingsStore::getString(const QString &key) const
{
    const json *v = _table->find(key8(key));
    if (!v || !v->is_string())
        return std::nullopt;
    return QString::fromStdString(v->get<std::string>());
}

std::optional<QStringList> SettingsStore::getStringList(const QString &key) const
{
    const json *v = _table->find(key8(key));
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
    return _table->find(key8(key)) != nullptr;
}

QStringList SettingsStore::keys() const
{
    QStringList out;
    out.reserve(qsizetype(_table->size()));
    _table->forEach([&out](const std::string &key, const json &) { out << QString::fromStdString(key); });
    return out;
}

// ---------------------------------------------------------------- writing

// Without write-behind a change stands only once the file holds it: one the file refuses is undone.

bool SettingsStore::put(const QString &key, json value)
{
    const std::string k = key8(key);
    std::optional<json> previous = _writer ? std::nullopt : _table->previous(k);
    _table->set(k, std::move(value));
    if (_writer) {
        changedLater();
    } else if (!persist(*_table)) {
        _table->undo(k, std::move(previous));
        return false;
    }
    emit changed(key);
    return true;
}

bool SettingsStore::setBools(const std::vector<std::pair<QString, bool>> &values)
{
    if (values.empty())
        return true;
    std::vector<std::pair<std::string, std::optional<json>>> before;
    for (const auto &[key, value] : values) {
        std::string k = key8(key);
        if (!_writer)
            before.emplace_back(k, _table->previous(k));
        _table->set(k, value);
    }
    if (_writer) {
        changedLater();
    } else if (!persist(*_table)) {
        for (auto it = before.rbegin(); it != before.rend(); ++it)
            _table->undo(it->first, std::move(it->second));
        return false;
    }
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
        _table->erase(key8(key));
        changedLater();
    } else {
        // Written without the key first: taken out only once the file holds that, the key keeps its place.
        const std::string k = key8(key);
        if (!persistText(Table::serialize(_table->snapshot(), lastTextSize(), &k)))
            return false;
        _table->erase(k);
    }
    emit changed(key);
    return true;
}

bool SettingsStore::removeWithPrefix(const QString &prefix)
{
    const std::string p = key8(prefix);
    // The kept keys make a table of their own, in their order: cheaper than taking the others out one by
    // one when most of the file goes.
    auto kept = std::make_unique<Table>();
    std::size_t gone = 0;
    _table->forEach([&](const std::string &key, const json &value) {
        if (key.starts_with(p))
            ++gone;
        else
            kept->set(key, value);
    });
    if (gone == 0)
        return true;
    if (!_writer && !persist(*kept))
        return false; // memory keeps them, as the file does
    std::shared_ptr<Table> old(std::exchange(_table, std::move(kept)));
    _table->lastTextSize = old->lastTextSize;
    if (_writer)
        changedLater();
    if (isSignalConnected(QMetaMethod::fromSignal(&SettingsStore::changed)))
        old->forEach([&](const std::string &key, const json &) {
            if (key.starts_with(p))
                emit changed(QString::fromStdString(key));
        });
    // Freeing every entry of a large table is no work for the window.
    workPool().start([old = std::move(old)]() mutable { old.reset(); });
    return true;
}

std::function<std::vector<std::pair<QString, bool>>()> SettingsStore::flagsWithPrefix(const QString &prefix) const
{
    return [blocks = _table->snapshot(), p = key8(prefix)] {
        std::vector<std::pair<QString, bool>> out;
        Table::forEachIn(blocks, [&](const std::string &key, const json &value) {
            if (key.starts_with(p))
                out.emplace_back(QString::fromStdString(key), value.is_boolean() && value.get<bool>());
        });
        return out;
    };
}

bool SettingsStore::clear()
{
    const QStringList old = keys();
    if (_writer) {
        *_table = Table();
        changedLater();
    } else {
        if (!persist(Table()))
            return false;
        *_table = Table();
    }
    for (const QString &k : old)
        emit changed(k);
    return true;
}

std::size_t SettingsStore::lastTextSize() const
{
    const std::size_t last = _writer ? _writer->lastTextSize.load() : _table->lastTextSize;
    return last + last / 8 + 256;
}

bool SettingsStore::persist(const Table &table)
{
    return persistText(Table::serialize(table.snapshot(), lastTextSize()));
}

bool SettingsStore::persistText(const std::string &text)
{
    if (_writer)
        _writer->lastTextSize.store(text.size());
    else
        _table->lastTextSize = text.size();
    std::optional<WriteFailure> failure = writeFile(_path, text);
    _lastFailure = failure ? std::make_unique<WriteFailure>(std::move(*failure)) : nullptr;
    return !_lastFailure;
}

} // namespace orlumo
