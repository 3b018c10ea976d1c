#pragma once

#include "kovra/box/keystore.h"
#include "kovra/frames.h"
#include "kovra/recovery.h"
#include "kovra/util/key.h"
#include "kovra/util/value.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <typeindex>
#include <utility>
#include <vector>

namespace kovra {

class FileHandle;
class KovraImpl;
class StorageBackendVm;
class TypeRegistryImpl;
class BoxBaseImpl;

// The value type a box was opened for: a record type, text, or any value.
struct BoxValueType {
    std::type_index type = typeid(Value);
    QString name;

    template <typename T> static BoxValueType of()
    {
        if constexpr (std::is_same_v<T, Value>)
            return {typeid(T), QStringLiteral("dynamic")};
        else if constexpr (std::is_same_v<T, QString>)
            return {typeid(T), QStringLiteral("String")};
        else
            return {typeid(T), typeNameOf(typeid(T))};
    }
};

// The stored bytes of chosen frames, readable on any thread. Where each frame lies is taken when it is
// made, and the file is read through a descriptor of its own: writes, a compaction swapping the file in
// and the box's closing meanwhile leave what it reads as it was taken.
class StoredFrames {
public:
    StoredFrames() = default;
    qsizetype size() const { return qsizetype(_places.size()); }
    const Key &key(qsizetype i) const { return _places.at(std::size_t(i)).key; }
    // The i-th frame's bytes as taken; empty when its key had no frame or the bytes cannot be read.
    QByteArray bytes(qsizetype i) const;
    // The i-th frame's value when it is a text, decoded from the bytes as taken; nothing otherwise.
    std::optional<QString> text(qsizetype i) const;
    // On the box's thread: whether the i-th key's live frame is still the one taken.
    bool isCurrent(qsizetype i) const;

private:
    friend class BoxBaseImpl;
    struct Place {
        Key key;
        std::weak_ptr<const Frame> frame;
        qint64 offset = -1;
        qint64 length = 0;
    };
    std::vector<Place> _places;
    std::shared_ptr<const FileHandle> _file;
    std::weak_ptr<const BoxBaseImpl> _box;
};

// Compact when more than 60 frames are obsolete and they exceed 15 % of the live keys.
bool defaultCompactionStrategy(qsizetype entries, qint64 deletedEntries);

// A compaction still running when its box closes is finished first when that is cheap: it copies at most
// kCloseCompactionLimit bytes, or no more bytes than it drops from a box file of fileBytes. Otherwise it is
// stopped so that the close stays short, and a later write starts it again.
constexpr qint64 kCloseCompactionLimit = qint64(1) << 20;
bool finishCompactionOnClose(qint64 copyBytes, qint64 fileBytes);

// A keyed store held wholly in memory and persisted in one box file. Writes change memory at once and
// reach the file before the call returns; a failed write is undone and thrown.
class BoxBaseImpl : public std::enable_shared_from_this<BoxBaseImpl> {
public:
    BoxBaseImpl(KovraImpl *engine, QString name, std::unique_ptr<StorageBackendVm> backend, BoxValueType valueType);
    virtual ~BoxBaseImpl();
    BoxBaseImpl(const BoxBaseImpl &) = delete;
    BoxBaseImpl &operator=(const BoxBaseImpl &) = delete;

    const QString &name() const { return _name; }
    bool isOpen() const { return _open; }
    virtual bool isLazy() const = 0;
    const BoxValueType &valueType() const { return _valueType; }
    QString path() const;

    std::vector<Key> keys() const;
    qsizetype length() const;
    bool isNotEmpty() const { return length() > 0; }
    bool containsKey(const Key &key) const;
    // The bytes of the key's frame as the box file holds them (empty when the key has none): what
    // can still be rescued of a value its adapter could not read.
    QByteArray frameBytes(const Key &key) const;
    // Where the keys' frames lie now, to be read on other threads (hashing a whole store, say).
    StoredFrames storedFrames(const std::vector<Key> &keys) const;
    // The same for the first count live keys after after (from the first key when none), in key order:
    // a large box taken a stretch at a time.
    StoredFrames storedFrames(const std::optional<Key> &after, qsizetype count) const;
    // A place in the box file's history: where the file ends now and the checksum of the frame that ends
    // there. The file only grows by appending until it is cleared or compacted, so while the place still
    // holds (isStillAt) every live frame past its end was written after it was taken.
    struct FilePlace {
        qint64 end = 0;
        std::uint32_t checksum = 0;
    };
    FilePlace filePlace() const;
    // False once a compaction or a clearing has rewritten the file up to place's end.
    bool isStillAt(const FilePlace &place) const;
    // The keys whose live frames begin at or after offset, in key order.
    std::vector<Key> keysWrittenFrom(qint64 offset) const;
    // What opening this box found damaged in its file and did about it; nothing when the file was whole.
    std::optional<RecoveryReport> recovery() const;

    void put(const Key &key, Value value);
    void putAll(const std::vector<std::pair<Key, Value>> &entries);
    // Takes the next integer key (used up even when the write fails) and stores value under it.
    qint64 add(const Value &value);
    // The same for many values in one write: one key each, in order.
    std::vector<qint64> addAll(const std::vector<Value> &values);
    void deleteKey(const Key &key);
    void deleteAll(const std::vector<Key> &keys);
    qsizetype clear();
    // Compacts at once on this thread, after waiting for a compaction running in the background.
    void compact();
    // While held, writes start no compaction: a rewrite of most entries one by one would otherwise
    // compact again each time the obsolete frames pass the rule. Releasing the last hold compacts once
    // when the rule asks for it. A closed box only counts.
    void holdCompaction() { ++_compactionHolds; }
    void releaseCompaction();
    bool isCompactionHeld() const { return _compactionHolds > 0; }
    // Finishes a running compaction that finishCompactionOnClose allows (its failure is logged), then closes.
    void close();
    void deleteFromDisk();

    // Engine side.
    void initialize(const TypeRegistryImpl &registry);
    // After a stored write: starts a compaction in the background when the rule asks for one. Its failure
    // is logged, never thrown, and a later write tries again.
    void performCompactionIfNeeded();
    // Swaps in a background compaction whose copy has ended.
    void settleCompaction();
    Keystore &keystore() { return _keystore; }
    const Keystore &keystore() const { return _keystore; }
    StorageBackendVm &backend() { return *_backend; }
    void detachEngine() { _engine = nullptr; }
    // Before initialize: every value of the built-in kinds is left in the box file when loaded, and every
    // text when written, however small; each is read from the file when used. For a box of many values
    // read seldom, whose loaded bytes would otherwise stay in memory.
    void leaveValuesInFile() { _valuesInFileFrom = 0; }
    bool leavesValuesInFile() const { return _valuesInFileFrom == 0; }

protected:
    virtual void writeFrames(std::span<const FramePtr> frames) = 0;
    void checkOpen() const;
    void markClosed();
    std::vector<FramePtr> liveFrames() const;

    KovraImpl *_engine;
    QString _name;
    std::unique_ptr<StorageBackendVm> _backend;
    Keystore _keystore;
    BoxValueType _valueType;
    bool _open = true;
    qint64 _obsoleteAtCompaction = 0; // the obsolete frames that the running compaction drops
    int _compactionHolds = 0;
    std::uint32_t _valuesInFileFrom = kValuesInFileFrom;
};

// The plain box: every value held in memory, except that texts and other values of the built-in kinds of
// kKeepEncodedFrom bytes and more (of any size in a box that leaves its values in the file) are left in
// the box file when written or loaded, and read from it when first read with get (peek reads without
// keeping).
class BoxImpl final : public BoxBaseImpl {
public:
    using BoxBaseImpl::BoxBaseImpl;
    static constexpr std::uint32_t kKeepEncodedFrom = kValuesInFileFrom;
    bool isLazy() const override { return false; }
    // The stored value, or null when the key has none.
    Value get(const Key &key) const;
    // The same, without keeping the decoded form of a value held encoded (peek of Frame).
    Value peek(const Key &key) const;
    std::vector<Value> values() const;

protected:
    void writeFrames(std::span<const FramePtr> frames) override;

private:
    void keepLargeTextsEncoded(const std::uint8_t *batch, std::span<const FramePtr> frames) const;
};

// How a typed box hands its values out.
template <typename T> struct BoxValueTraits {
    static_assert(std::is_base_of_v<Object, T>, "boxes hold records (kovra::Object types), QString or Value");
    using Stored = std::shared_ptr<T>;
    using Got = std::shared_ptr<T>; // null when absent
    static Value toValue(const Stored &v) { return Value(v); }
    static Got fromValue(const Value &v) { return v.isNull() ? nullptr : v.as<T>(); }
};
template <> struct BoxValueTraits<Value> {
    using Stored = Value;
    using Got = Value;                                        // null when absent
    static const Value &toValue(const Value &v) { return v; } // copied once, into the frame
    static Got fromValue(const Value &v) { return v; }
};
template <> struct BoxValueTraits<QString> {
    using Stored = QString;
    using Got = std::optional<QString>;
    static Value toValue(const QString &v) { return Value(v); }
    static Got fromValue(const Value &v)
    {
        if (v.isNull())
            return std::nullopt;
        return v.toString();
    }
};

// A typed handle on an open box: Box<Company>, Box<QString>, Box<Value> (any value).
template <typename T = Value> class Box {
public:
    using Traits = BoxValueTraits<T>;
    using Stored = typename Traits::Stored;
    using Got = typename Traits::Got;

    Box() = default;
    explicit Box(std::shared_ptr<BoxImpl> impl) : _impl(std::move(impl)) {}
    explicit operator bool() const { return bool(_impl); }
    const std::shared_ptr<BoxImpl> &impl() const { return _impl; }

    QString name() const { return _impl->name(); }
    bool isOpen() const { return _impl->isOpen(); }
    std::vector<Key> keys() const { return _impl->keys(); }
    qsizetype length() const { return _impl->length(); }
    bool isNotEmpty() const { return _impl->isNotEmpty(); }
    bool containsKey(const Key &key) const { return _impl->containsKey(key); }
    Got get(const Key &key) const { return Traits::fromValue(_impl->get(key)); }
    // get for a value read seldom: a large text stays held in its encoded form (UTF-8) instead of decoded.
    Got peek(const Key &key) const { return Traits::fromValue(_impl->peek(key)); }
    QByteArray frameBytes(const Key &key) const { return _impl->frameBytes(key); }
    StoredFrames storedFrames(const std::vector<Key> &keys) const { return _impl->storedFrames(keys); }
    StoredFrames storedFrames(const std::optional<kovra::Key> &after, qsizetype count) const
    {
        return _impl->storedFrames(after, count);
    }
    BoxBaseImpl::FilePlace filePlace() const { return _impl->filePlace(); }
    bool isStillAt(const BoxBaseImpl::FilePlace &place) const { return _impl->isStillAt(place); }
    std::vector<Key> keysWrittenFrom(qint64 offset) const { return _impl->keysWrittenFrom(offset); }
    std::optional<RecoveryReport> recovery() const { return _impl->recovery(); }
    std::vector<Got> values() const
    {
        std::vector<Got> out;
        for (const Value &v : _impl->values())
            out.push_back(Traits::fromValue(v));
        return out;
    }
    void put(const Key &key, const Stored &value) const { _impl->put(key, Traits::toValue(value)); }
    void putAll(const std::vector<std::pair<Key, Stored>> &entries) const
    {
        std::vector<std::pair<Key, Value>> converted;
        converted.reserve(entries.size());
        for (const auto &[k, v] : entries)
            converted.emplace_back(k, Traits::toValue(v));
        _impl->putAll(converted);
    }
    qint64 add(const Stored &value) const { return _impl->add(Traits::toValue(value)); }
    std::vector<qint64> addAll(const std::vector<Stored> &values) const
    {
        std::vector<Value> converted;
        converted.reserve(values.size());
        for (const Stored &v : values)
            converted.push_back(Traits::toValue(v));
        return _impl->addAll(converted);
    }
    void deleteKey(const Key &key) const { _impl->deleteKey(key); }
    void deleteAll(const std::vector<Key> &keys) const { _impl->deleteAll(keys); }
    qsizetype clear() const { return _impl->clear(); }
    void compact() const { _impl->compact(); }
    void holdCompaction() const { _impl->holdCompaction(); }
    void releaseCompaction() const { _impl->releaseCompaction(); }
    void close() const { _impl->close(); }
    void deleteFromDisk() const { _impl->deleteFromDisk(); }

private:
    std::shared_ptr<BoxImpl> _impl;
};

} // namespace kovra
