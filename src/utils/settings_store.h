#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace orlumo {

class Clock;
struct WriteFailure;

// The per-user key-value store: flags, whole numbers, decimals, texts and text lists.
// One JSON file, read once into memory and replaced atomically on every write. Keys
// are kept exactly as given; some carry user text, including '/'. Keys keep the order they were
// first stored in. Reading, a look-up and a change take time in proportion to the file or less, so the
// number of keys never holds the window.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    explicit SettingsStore(QString filePath, QObject *parent = nullptr);
    // Starts reading and parsing filePath on a pool thread; the next store made for that file takes
    // the result instead of reading it itself (a large file takes a while, which start-up can spend
    // on other things meanwhile).
    static void readAhead(const QString &filePath);
    // Writes what is still pending.
    ~SettingsStore() override;

    QString filePath() const { return _path; }

    // User text placed inside a key built of parts joined by "_": a backslash is doubled and "_" gets
    // a backslash before it, so a joining "_" never comes from the text and two different part lists
    // never give one key. Text without either stays as it is.
    static QString encodeKeyPart(const QString &text);

    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    // A whole number reads as a decimal too.
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    bool contains(const QString &key) const;
    QStringList keys() const;

    // Each write returns false when the file could not be replaced; memory then keeps
    // the previous value so what is shown matches what is stored.
    bool setBool(const QString &key, bool value);
    bool setInt(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setString(const QString &key, const QString &value);
    bool setStringList(const QString &key, const QStringList &value);
    // Several flags in one replacement of the file: all of them are stored or none.
    bool setBools(const std::vector<std::pair<QString, bool>> &values);
    bool remove(const QString &key);
    // Every key that starts with prefix, gone in one write of the file (all of them or, when the file
    // cannot be replaced, none: false, and lastWriteFailure says why).
    bool removeWithPrefix(const QString &prefix);
    bool clear();

    // The keys that start with prefix with their flags (false for a value that is not a flag), as memory
    // holds them now. The reading it returns may run on any thread, once; later changes to the store
    // leave what it reads as it was.
    std::function<std::vector<std::pair<QString, bool>>()> flagsWithPrefix(const QString &prefix) const;

    // Re-reads the file (another instance may have written it), after writing what is pending.
    void reload();

    // From now on a write changes what is read at once and reaches the file delayMs later, together
    // with the writes that come meanwhile, replaced on a pool thread: the application's bookkeeping
    // writes come in bursts, and replacing a large file with each one holds the window. A write then
    // returns true; a replacement that fails is logged and tried again with the next one. What is
    // pending is written at flush(), at the application's end and when the store goes.
    void setWriteBehind(Clock &clock, qint64 delayMs);
    // Writes what is pending and waits until the file holds it; false when it could not be replaced.
    bool flush();
    bool hasPendingWrites() const;
    // Why the file could not be replaced the last time; nothing once a replacement succeeded.
    std::optional<WriteFailure> lastWriteFailure() const;

    // Why the file was not read, when it was there but could not be (nothing when it was read or absent).
    // The store then starts empty; an unparsable file was moved aside.
    std::optional<QString> readFailure() const { return _readFailure; }

    class Table;

signals:
    void changed(const QString &key);
    // Write-behind: a replacement of the file failed; the file keeps what it held (message is for the
    // person, in the window's language; detail names the file and the system's reason).
    void writeFailed(const QString &message, const QString &detail);

private:
    struct Writer;

    bool put(const QString &key, nlohmann::ordered_json value);
    bool persist(const Table &table);
    bool persistText(const std::string &text);
    std::size_t lastTextSize() const; // room to reserve for the next text
    // Write-behind: memory has changed; the file follows later.
    void changedLater();
    void writeBehindNow();
    void failedBehind(const WriteFailure &failure);

    QString _path;
    std::unique_ptr<Table> _table;
    std::unique_ptr<WriteFailure> _lastFailure; // of a replacement made on this thread
    std::optional<QString> _readFailure;
    std::shared_ptr<Writer> _writer; // set in write-behind mode
};

} // namespace orlumo
