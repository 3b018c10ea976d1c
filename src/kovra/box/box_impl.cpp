/*
 * Keeps the live entries of a box in memory, in the keystore, and hands their frames to a storage
 * backend that holds the box file. Writes build frames and pass them to writeFrames, which checks
 * record bindings, encodes, changes the keystore, appends to the file, and undoes the keystore
 * change if the append throws. Overwritten and deleted frames are counted as obsolete, and that
 * count decides when a compaction starts in the background; later it is swapped in by a callback,
 * by a later write, by compact or at close. StoredFrames notes where frames lie so that their
 * bytes can be read apart from the box.
 */
#include "kovra/box/box_impl.h"

#include "kovra/backend/storage_backend.h"
#include "kovra/binary/binary_reader.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/box/kovra_impl.h"
#include "kovra/frames.h"
#include "kovra/object/kovra_object.h"
#include "kovra/util/errors.h"
#include "kovra/util/log.h"

#include <QFileInfo>

#include <cstring>
#include <map>

namespace kovra {

// Both tests must hold. With 61 obsolete frames, 406 live keys give 0.1502 and ask for a
// compaction, while 407 give 0.1499 and do not; 60 obsolete frames are too few whatever the number
// of live keys.
bool defaultCompactionStrategy(qsizetype entries, qint64 deletedEntries)
{
    // With no live key left the quotient is infinite.
    return deletedEntries > 60 && (entries == 0 || double(deletedEntries) / double(entries) > 0.15);
}

// With 3 MiB to copy, a file of 6 MiB passes (2 * 3 <= 6) and one of 5 MiB does not; 1 MiB or less
// passes for a file of any size.
bool finishCompactionOnClose(qint64 copyBytes, qint64 fileBytes)
{
    // Past the limit only when at least half the box file is obsolete: the close copies no more than it
    // frees, and a box written only by short-lived processes stays under about twice its live size.
    return copyBytes <= kCloseCompactionLimit || 2 * copyBytes <= fileBytes;
}

BoxBaseImpl::BoxBaseImpl(KovraImpl *engine, QString name, std::unique_ptr<StorageBackendVm> backend,
                         BoxValueType valueType)
    : _engine(engine), _name(std::move(name)), _backend(std::move(backend)), _valueType(std::move(valueType))
{
}

BoxBaseImpl::~BoxBaseImpl() = default;

QString BoxBaseImpl::path() const
{
    return _backend->path();
}

void BoxBaseImpl::checkOpen() const
{
    if (!_open)
        throw KovraError(QStringLiteral("Box has already been closed."));
}

void BoxBaseImpl::initialize(const TypeRegistryImpl &registry)
{
    // Keystore::insert locks this pointer to bind records to their box, so it is set before the
    // backend is given the keystore. It cannot move to the constructor, where weak_from_this is
    // still empty.
    _keystore.setBox(weak_from_this());
    _backend->initialize(registry, _keystore, _valuesInFileFrom);
}

std::vector<Key> BoxBaseImpl::keys() const
{
    checkOpen();
    return _keystore.getKeys();
}

qsizetype BoxBaseImpl::length() const
{
    checkOpen();
    return _keystore.length();
}

bool BoxBaseImpl::containsKey(const Key &key) const
{
    checkOpen();
    return _keystore.containsKey(key);
}

QByteArray BoxBaseImpl::frameBytes(const Key &key) const
{
    checkOpen();
    const FramePtr frame = _keystore.get(key);
    return frame ? _backend->readFrameBytes(*frame) : QByteArray();
}

BoxBaseImpl::FilePlace BoxBaseImpl::filePlace() const
{
    checkOpen();
    const qint64 end = _backend->writeOffset();
    // Where no checksum ends at this offset, 0 stands in for it.
    return {end, _backend->checksumEndingAt(end).value_or(0)};
}

bool BoxBaseImpl::isStillAt(const FilePlace &place) const
{
    checkOpen();
    if (place.end == 0)
        return true; // every frame of the file lies past the start of an empty one
    // The offset alone proves nothing, since a rewritten file can grow past it again. The checksum
    // found there must also match, and finding none counts as rewritten.
    const std::optional<std::uint32_t> checksum = _backend->checksumEndingAt(place.end);
    return checksum && *checksum == place.checksum;
}

// Walks the whole index, so the cost grows with the live keys and not with what was written since.
// Deleted keys do not show up: a caller following changes has to notice those some other way.
std::vector<Key> BoxBaseImpl::keysWrittenFrom(qint64 offset) const
{
    checkOpen();
    std::vector<Key> keys;
    for (const auto &[key, frame] : _keystore.frames()) {
        // A frame of a write still under way has no place yet: it is being written now.
        if (frame->offset < 0 || frame->offset >= offset)
            keys.push_back(key);
    }
    return keys;
}

std::optional<RecoveryReport> BoxBaseImpl::recovery() const
{
    std::optional<RecoveryReport> report = _backend->recovery();
    // The count of records is taken at the time of this call, so it follows later writes.
    if (report) {
        report->box = _name;
        report->records = _keystore.length();
    }
    return report;
}

StoredFrames BoxBaseImpl::storedFrames(const std::vector<Key> &keys) const
{
    checkOpen();
    StoredFrames taken;
    taken._file = _backend->readerOfOwn();
    taken._box = weak_from_this();
    taken._places.reserve(keys.size());
    for (const Key &key : keys) {
        const FramePtr frame = _keystore.get(key);
        // A key without a frame still takes a place, so that index i here stays index i in the
        // caller's list.
        if (frame)
            taken._places.push_back({key, frame, frame->offset, frame->length});
        else
            taken._places.push_back({key, {}, -1, 0});
    }
    return taken;
}

StoredFrames BoxBaseImpl::storedFrames(const std::optional<Key> &after, qsizetype count) const
{
    checkOpen();
    StoredFrames taken;
    taken._file = _backend->readerOfOwn();
    taken._box = weak_from_this();
    const Keystore::Index &index = _keystore.frames();
    // upper_bound starts strictly past the given key, which need not exist any more: with keys 1,
    // 2 and 5, going on after 2 or after a deleted 3 both start at 5.
    auto it = after ? index.upper_bound(*after) : index.begin();
    taken._places.reserve(std::size_t(std::min(count, _keystore.length())));
    for (; it != index.end() && taken.size() < count; ++it)
        taken._places.push_back({it->first, it->second, it->second->offset, it->second->length});
    return taken;
}

QByteArray StoredFrames::bytes(qsizetype i) const
{
    const Place &place = _places.at(std::size_t(i));
    // A negative offset covers both a key that had no frame and a frame whose write had not yet
    // given it a place.
    if (!_file || place.offset < 0 || place.length <= 0)
        return {};
    QByteArray out(qsizetype(place.length), Qt::Uninitialized);
    try {
        if (_file->readAt(std::uint64_t(place.offset), reinterpret_cast<std::uint8_t *>(out.data()),
                          std::size_t(place.length)) != std::size_t(place.length))
            return {}; // cut since (the box was cleared)
    } catch (const std::exception &) {
        return {};
    }
    return out;
}

std::optional<QString> StoredFrames::text(qsizetype i) const
{
    const QByteArray frame = bytes(i);
    constexpr qsizetype kLength = qsizetype(frame_layout::kLengthSize);
    constexpr qsizetype kChecksum = qsizetype(frame_layout::kChecksumSize);
    // The 2 stands for the key's first two bytes, which are read below to find the key's size.
    if (frame.size() < kLength + 2 + kChecksum)
        return std::nullopt;
    const auto *data = reinterpret_cast<const std::uint8_t *>(frame.constData());
    // An integer key takes 5 bytes, its type byte included. Any other key has a type byte, a
    // length byte and then that many bytes, so a length byte of 3 also makes 5.
    const qsizetype keySize = data[kLength] == frame_layout::kIntKey ? 5 : 2 + qsizetype(data[kLength + 1]);
    const qsizetype valueSize = frame.size() - kLength - keySize - kChecksum;
    if (valueSize <= 0)
        return std::nullopt; // a deletion
    try {
        BinaryReaderImpl reader(data + kLength + keySize, std::size_t(valueSize));
        const Value value = reader.read();
        if (value.type() == Value::Type::String)
            return value.toString();
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// Compares frame identity, not content: put makes a new frame, so storing an equal value again
// makes the taken one outdated. A write that fails puts the displaced frame itself back, which
// makes it current again.
bool StoredFrames::isCurrent(qsizetype i) const
{
    const Place &place = _places.at(std::size_t(i));
    const auto box = _box.lock();
    const auto frame = place.frame.lock();
    return box && frame && box->isOpen() && box->keystore().get(place.key) == frame;
}

void BoxBaseImpl::put(const Key &key, Value value)
{
    checkOpen();
    key.validate();
    const FramePtr frame = std::make_shared<Frame>(key, std::move(value));
    writeFrames({&frame, 1});
}

// Entries go in by their order, so a key given twice ends with its last value and the earlier
// frame counts as obsolete. An empty list writes nothing.
void BoxBaseImpl::putAll(const std::vector<std::pair<Key, Value>> &entries)
{
    checkOpen();
    std::vector<FramePtr> frames;
    frames.reserve(entries.size());
    for (const auto &[key, value] : entries) {
        key.validate(); // before anything of the batch changes
        frames.push_back(std::make_shared<Frame>(key, value));
    }
    writeFrames(frames);
}

qint64 BoxBaseImpl::add(const Value &value)
{
    checkOpen();
    // Keystore::insert raises the counter to any larger integer key stored through put, and clear
    // sets it back to -1.
    const qint64 key = _keystore.autoIncrement();
    put(key, value);
    return key;
}

std::vector<qint64> BoxBaseImpl::addAll(const std::vector<Value> &values)
{
    checkOpen();
    std::vector<qint64> keys;
    std::vector<FramePtr> frames;
    keys.reserve(values.size());
    frames.reserve(values.size());
    for (const Value &value : values) {
        keys.push_back(_keystore.autoIncrement());
        frames.push_back(std::make_shared<Frame>(Key(keys.back()), value));
    }
    // All frames go out as one batch, so one append covers them and a failure undoes them
    // together.
    writeFrames(frames);
    return keys;
}

void BoxBaseImpl::deleteKey(const Key &key)
{
    deleteAll({key});
}

void BoxBaseImpl::deleteAll(const std::vector<Key> &keys)
{
    checkOpen();
    std::vector<FramePtr> frames;
    for (const Key &key : keys)
        if (_keystore.containsKey(key))
            frames.push_back(Frame::deletion(key));
    if (!frames.empty())
        writeFrames(frames);
}

qsizetype BoxBaseImpl::clear()
{
    checkOpen();
    // The file goes first: if this throws, the keystore still holds its entries.
    _backend->clear();
    return _keystore.clear();
}

namespace {

void logCompactionFailure(const QString &box, const std::exception &error)
{
    qCWarning(lcKovra).noquote() << "Compaction of box" << box << "failed; a later write tries again:" << error.what();
}

} // namespace

// The list shares ownership of the frames, so one that a later write displaces stays alive as long
// as the list does.
std::vector<FramePtr> BoxBaseImpl::liveFrames() const
{
    std::vector<FramePtr> frames;
    frames.reserve(std::size_t(_keystore.length()));
    for (const auto &[k, f] : _keystore.frames())
        frames.push_back(f);
    return frames;
}

void BoxBaseImpl::releaseCompaction()
{
    // Holds nest: with two held, the first release only counts down and the second checks the
    // rule. A release without a hold does nothing.
    if (_compactionHolds > 0 && --_compactionHolds == 0 && _open)
        performCompactionIfNeeded();
}

void BoxBaseImpl::performCompactionIfNeeded()
{
    // A copy that has ended is swapped in first, so that the rule below does not count obsolete
    // frames which that compaction already dropped.
    settleCompaction();
    if (_compactionHolds > 0 || _backend->isCompacting() ||
        !defaultCompactionStrategy(_keystore.length(), _keystore.deletedEntries()))
        return;
    // The write that got here is stored: what becomes of its compaction must not undo or fail it.
    try {
        // Remembered because writes go on during the copy. With 70 obsolete frames now and 75 at
        // the swap, only 70 are dropped from the count and the other 5 count towards the next
        // compaction.
        _obsoleteAtCompaction = _keystore.deletedEntries();
        // The callback holds the box weakly, so a pending compaction neither keeps it alive nor
        // reaches it once destroyed.
        _backend->startCompaction(liveFrames(), [box = weak_from_this()] {
            if (const auto alive = box.lock())
                alive->settleCompaction();
        });
    } catch (const std::exception &e) {
        logCompactionFailure(_name, e);
    }
}

void BoxBaseImpl::settleCompaction()
{
    if (!_open || !_backend->isCompactionCopied())
        return;
    try {
        _backend->finishCompaction();
        // Reached only when the swap succeeded. After a failure the count stays as it was, so the
        // rule still holds and a later write starts again.
        _keystore.dropDeletedEntries(_obsoleteAtCompaction);
    } catch (const std::exception &e) {
        logCompactionFailure(_name, e);
    }
}

// Unlike the background path this ignores holds and lets failures reach the caller.
void BoxBaseImpl::compact()
{
    checkOpen();
    if (_backend->isCompacting()) {
        _backend->finishCompaction();
        _keystore.dropDeletedEntries(_obsoleteAtCompaction);
    }
    // The compaction just finished may have dropped every obsolete frame; only those added while
    // it ran need a second pass.
    if (_keystore.deletedEntries() == 0)
        return;
    _backend->compact(liveFrames());
    _keystore.resetDeletedEntries();
}

void BoxBaseImpl::markClosed()
{
    // Cleared first, so that from here on checkOpen throws and settleCompaction returns at once.
    _open = false;
    _keystore.close();
    if (_engine)
        _engine->unregisterBox(_name);
}

void BoxBaseImpl::close()
{
    if (!_open)
        return;
    // A process that writes and exits at once (kovractl, orlumo-backup) never returns to an event loop to
    // swap its compaction in: stopped at every close, its box would only grow.
    if (_backend->isCompacting() && finishCompactionOnClose(_backend->compactionBytes(), _backend->writeOffset())) {
        try {
            // The obsolete count is not adjusted as in settleCompaction, since the keystore is
            // closed right after.
            _backend->finishCompaction();
        } catch (const std::exception &e) {
            logCompactionFailure(_name, e); // the box file is whole either way
        }
    }
    markClosed();
    _backend->close();
}

void BoxBaseImpl::deleteFromDisk()
{
    if (_open) {
        markClosed();
        _backend->deleteFromDisk();
        return;
    }
    // Closed already: another process may hold the box by now, so go through its lock.
    BackendManager().deleteBox(_name, QFileInfo(_backend->path()).absolutePath());
}

// ---------------------------------------------------------------- BoxImpl

Value BoxImpl::get(const Key &key) const
{
    checkOpen();
    const FramePtr frame = _keystore.get(key);
    return frame ? frame->value() : Value();
}

Value BoxImpl::peek(const Key &key) const
{
    checkOpen();
    const FramePtr frame = _keystore.get(key);
    return frame ? frame->peek() : Value();
}

std::vector<Value> BoxImpl::values() const
{
    checkOpen();
    // Reads through Frame::value as get does, not through peek, so large values left encoded are
    // decoded for the whole box at once.
    return _keystore.getValues();
}

namespace {

// The binding errors of storing records, raised before anything of the batch changes.
void checkRecordBindings(std::span<const FramePtr> frames, const BoxBaseImpl *box)
{
    std::map<const KovraObject *, Key> inBatch;
    for (const FramePtr &frame : frames) {
        if (frame->deleted || !frame->holdsObject())
            continue;
        auto *record = dynamic_cast<const KovraObject *>(frame->value().toObject().get());
        if (!record)
            continue;
        record->checkCanInit(frame->key, box);
        // checkCanInit cannot see a clash within the batch, as nothing is bound until
        // beginTransaction. One record under "a" and then "b" finds "a" here and is refused; twice
        // under the same key is allowed.
        auto [it, fresh] = inBatch.emplace(record, frame->key);
        if (!fresh && !(it->second == frame->key))
            throw KovraError(QStringLiteral("The same instance of an KovraObject cannot be stored with two different "
                                            "keys (\"%1\" and \"%2\").")
                                 .arg(it->second.toText(), frame->key.toText()));
    }
}

} // namespace

void BoxImpl::writeFrames(std::span<const FramePtr> frames)
{
    checkOpen();
    checkRecordBindings(frames, this);
    // Encoding first: a value that cannot be encoded changes nothing.
    const EncodedBatch batch = _backend->encodeFrames(frames);
    // Puts the frames into the keystore and remembers what they displaced. False means that
    // nothing was added or removed, as with an empty batch, so there is nothing to append.
    if (!_keystore.beginTransaction(frames))
        return;
    try {
        _backend->appendBatch(batch, frames);
    } catch (...) {
        // Puts displaced frames back and removes keys that were new, so memory again matches what
        // the file holds.
        _keystore.cancelTransaction();
        throw;
    }
    _keystore.commitTransaction();
    keepLargeTextsEncoded(batch.writer->data(), frames);
    performCompactionIfNeeded();
}

// A large text (a queued change's JSON, say) held as QString takes twice its UTF-8 bytes: once written, it
// is left in the file, as a loaded one is, and read from there when next used.
void BoxImpl::keepLargeTextsEncoded(const std::uint8_t *batch, std::span<const FramePtr> frames) const
{
    const std::shared_ptr<const FileHandle> file = _backend->valuesFile();
    constexpr std::size_t kLength = frame_layout::kLengthSize;
    constexpr std::size_t kChecksum = frame_layout::kChecksumSize;
    std::size_t at = 0; // where the frame starts in the batch
    for (const FramePtr &frame : frames) {
        // The position moves on before any frame is skipped, or later frames would be read from
        // the wrong place: lengths 100, 5000 and 40 start at 0, 100 and 5100.
        const std::size_t start = std::exchange(at, at + std::size_t(frame->length));
        if (frame->deleted || frame->length < qint64(_valuesInFileFrom) || !frame->isDecoded())
            continue;
        const Value &value = frame->value();
        if (value.type() != Value::Type::String || !value.toString().isValidUtf16())
            continue; // a lone surrogate is written as U+FFFD: it would read back otherwise
        const std::uint8_t *key = batch + start + kLength;
        const std::size_t keySize = key[0] == frame_layout::kIntKey ? 5 : 2 + std::size_t(key[1]);
        const std::size_t valueSize = std::size_t(frame->length) - kLength - keySize - kChecksum;
        if (file) {
            // The value's position is given relative to the start of its frame, past the length
            // field and the key.
            frame->keepInFile(file, std::uint32_t(kLength + keySize), std::uint32_t(valueSize));
            continue;
        }
        // Without a file to read from, the text gets its own copy, because the batch buffer
        // belongs to writeFrames and ends with it. The pointer handed on below shares ownership of
        // the whole array.
        std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[valueSize]);
        std::memcpy(bytes.get(), key + keySize, valueSize);
        frame->keepEncoded(std::shared_ptr<const std::uint8_t>(bytes, bytes.get()), std::uint32_t(valueSize));
    }
}

} // namespace kovra
