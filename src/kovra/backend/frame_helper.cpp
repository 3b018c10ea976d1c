#include "kovra/backend/frame_helper.h"

#include "kovra/binary/frame_reader.h"
#include "kovra/box/keystore.h"
#include "kovra/io/file_handle.h"
#include "kovra/util/large_pages.h"
#include "kovra/util/thread_priority.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace kovra {

namespace {

// Loading: every intact frame into the key store, and where the damage begins, if anywhere.
class KeystoreLoader final : public FrameReporter {
public:
    KeystoreLoader(Keystore &keystore, const TypeRegistryImpl &registry, std::shared_ptr<const FileHandle> file,
                   std::uint32_t inFileFrom)
        : _keystore(keystore), _registry(registry), _file(std::move(file)), _inFileFrom(inFileFrom)
    {
    }
    void frame(const FrameBytes &frame) override
    {
        FrameBytes f = frame;
        f.file = &_file;
        f.inFileFrom = _inFileFrom;
        _keystore.insert(decodeFrame(f, _registry, &_shapes), false);
        if (!_damage.middle.empty())
            ++_damage.framesAfterDamage;
    }
    void damaged(FrameEnd why, qint64 offset, qint64 length) override
    {
        _damage.middle.push_back({why, offset, length});
    }
    void ended(FrameEnd end, qint64 offset) override
    {
        if (end != FrameEnd::Clean)
            _damage.end = LoadDamage::Place{end, offset, -1};
    }
    const LoadDamage &damage() const { return _damage; }

private:
    Keystore &_keystore;
    const TypeRegistryImpl &_registry;
    const std::shared_ptr<const FileHandle> _file; // where large values are left
    const std::uint32_t _inFileFrom;
    Value::Map::Shapes _shapes; // the records of one box repeat a few map shapes many times
    LoadDamage _damage;
};

// Decoding is nearly all the time of opening a large box, and its frames decode independently. The
// walking thread hands the frames of each block over as one stretch; helper threads and the walking
// thread decode stretches, and the walking thread puts them in the index in file order, so the index
// ends as a walk in order leaves it. Only a few stretches are ahead at a time, which bounds the blocks
// held. A helper that starts late finds nothing left and ends; the walk never waits on a helper that has
// not begun a stretch, so a busy thread pool only makes the opening slower.
class SpreadLoader final : public FrameReporter {
public:
    SpreadLoader(Keystore &keystore, const TypeRegistryImpl &registry, int threads,
                 std::shared_ptr<const FileHandle> file, std::uint32_t inFileFrom)
        : _keystore(keystore), _shared(std::make_shared<Shared>(registry, std::move(file), inFileFrom)),
          _ahead(std::size_t(threads) * 7)
    {
        for (int i = 1; i < threads; ++i)
            FrameIoHelper::helperPool().start([shared = _shared] {
                // Helpers decode below the window's priority.
                lowerCurrentThreadPriority();
                shared->help();
            });
    }
    // Helpers still decoding finish their stretch first: it points into the registry and the blocks.
    ~SpreadLoader()
    {
        std::unique_lock lock(_shared->mutex);
        _shared->closed = true;
        _shared->waiting.clear();
        _shared->changed.notify_all();
        _shared->changed.wait(lock, [&] { return _shared->decoding == 0; });
    }

    void frame(const FrameBytes &frame) override
    {
        const std::uint8_t *block = frame.owner ? frame.owner->get() : nullptr;
        if (_gathering && (_gathering->owner.get() != block || _gathering->frames.size() >= kStretchFrames))
            handOver();
        if (!_gathering) {
            _gathering = std::make_shared<Stretch>();
            if (frame.owner)
                _gathering->owner = *frame.owner; // held once a stretch, not once a frame
        }
        _gathering->frames.push_back(frame);
        _gathering->frames.back().owner = nullptr; // set to the stretch's own hold when decoded
        _gathering->frames.back().file = &_shared->file;
        _gathering->frames.back().inFileFrom = _shared->inFileFrom;
        if (!_damage.middle.empty())
            ++_damage.framesAfterDamage;
    }
    void damaged(FrameEnd why, qint64 offset, qint64 length) override
    {
        _damage.middle.push_back({why, offset, length});
    }
    void ended(FrameEnd end, qint64 offset) override
    {
        if (end != FrameEnd::Clean)
            _damage.end = LoadDamage::Place{end, offset, -1};
        if (_gathering)
            handOver();
        while (!_inOrder.empty())
            insertOldest();
    }
    const LoadDamage &damage() const { return _damage; }

private:
    // Small enough that the threads end close together: the last stretch is all one thread does at the end.
    static constexpr std::size_t kStretchFrames = 48;

    struct Stretch {
        std::vector<FrameBytes> frames;
        std::shared_ptr<const std::uint8_t[]> owner;
        std::vector<FramePtr> decoded;
        std::exception_ptr error; // what the frame after the decoded ones threw
        bool done = false;

        void decode(const TypeRegistryImpl &registry, Value::Map::Shapes &shapes)
        {
            decoded.reserve(frames.size());
            try {
                for (FrameBytes f : frames) {
                    if (owner)
                        f.owner = &owner;
                    decoded.push_back(decodeFrame(f, registry, &shapes));
                }
            } catch (...) {
                error = std::current_exception();
            }
        }
    };

    struct Shared {
        Shared(const TypeRegistryImpl &r, std::shared_ptr<const FileHandle> f, std::uint32_t from)
            : registry(r), file(std::move(f)), inFileFrom(from)
        {
        }
        const TypeRegistryImpl &registry;
        const std::shared_ptr<const FileHandle> file; // where large values are left
        const std::uint32_t inFileFrom;
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::shared_ptr<Stretch>> waiting; // handed over, not taken yet
        int decoding = 0;                             // stretches being decoded by helpers
        bool closed = false;

        void help()
        {
            Value::Map::Shapes shapes;
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(lock, [&] { return closed || !waiting.empty(); });
                if (closed)
                    return;
                const std::shared_ptr<Stretch> stretch = std::move(waiting.front());
                waiting.pop_front();
                ++decoding;
                lock.unlock();
                stretch->decode(registry, shapes);
                lock.lock();
                stretch->done = true;
                --decoding;
                changed.notify_all();
            }
        }
    };

    void handOver()
    {
        {
            std::lock_guard lock(_shared->mutex);
            _shared->waiting.push_back(_gathering);
        }
        _shared->changed.notify_one();
        _inOrder.push_back(std::move(_gathering));
        _gathering.reset();
        while (_inOrder.size() > _ahead)
            insertOldest();
    }

    // The oldest stretch into the index. Until it is decoded this thread decodes too, taking the oldest
    // stretch no helper has taken (the oldest itself when it is untaken), instead of only waiting.
    void insertOldest()
    {
        const std::shared_ptr<Stretch> oldest = std::move(_inOrder.front());
        _inOrder.pop_front();
        {
            std::unique_lock lock(_shared->mutex);
            auto &waiting = _shared->waiting;
            while (!oldest->done) {
                if (waiting.empty()) {
                    _shared->changed.wait(lock, [&] { return oldest->done || !waiting.empty(); });
                    continue;
                }
                const std::shared_ptr<Stretch> next = std::move(waiting.front());
                waiting.pop_front();
                lock.unlock();
                next->decode(_shared->registry, _shapes);
                lock.lock();
                next->done = true;
            }
        }
        for (const FramePtr &frame : oldest->decoded)
            _keystore.insert(frame, false);
        if (oldest->error)
            std::rethrow_exception(oldest->error);
    }

    Keystore &_keystore;
    const std::shared_ptr<Shared> _shared;
    const std::size_t _ahead;
    Value::Map::Shapes _shapes;
    std::shared_ptr<Stretch> _gathering;
    std::deque<std::shared_ptr<Stretch>> _inOrder;
    LoadDamage _damage;
};

// The reading's blocks: fresh ones are cut from large-page room (first touches of fresh memory are slow
// on some machines, a fault per 4 KB), and blocks that the decoders let go come back for the blocks
// after them, so a large box touches fresh memory only for the blocks ahead of its decoders.
class ReadingBlocks final : public std::enable_shared_from_this<ReadingBlocks> {
public:
    static constexpr std::size_t kSize = FrameIoHelper::kBufferSize;
    static_assert(kLargePage % kSize == 0);

    std::shared_ptr<std::uint8_t[]> take()
    {
        Block block;
        {
            std::lock_guard lock(_mutex);
            if (!_spare.empty()) {
                block = std::move(_spare.back());
                _spare.pop_back();
            }
        }
        if (!block.bytes) {
            if (!_room || _roomUsed == kLargePage) {
                _room = largePageBlock(kLargePage);
                _roomUsed = 0;
            }
            block = {_room.get() + _roomUsed, _room};
            _roomUsed += kSize;
        }
        std::uint8_t *const bytes = block.bytes;
        return std::shared_ptr<std::uint8_t[]>(
            bytes, [back = weak_from_this(), room = std::move(block.room)](std::uint8_t *b) mutable {
                // A block let go after the reading ended goes with its room.
                if (const std::shared_ptr<ReadingBlocks> blocks = back.lock())
                    blocks->giveBack({b, std::move(room)});
            });
    }

private:
    struct Block {
        std::uint8_t *bytes = nullptr;
        std::shared_ptr<std::uint8_t[]> room; // held while the block is out or spare
    };
    static constexpr std::size_t kKept = 64;
    void giveBack(Block block)
    {
        std::lock_guard lock(_mutex);
        if (_spare.size() < kKept)
            _spare.push_back(std::move(block));
    }

    std::mutex _mutex;
    std::vector<Block> _spare;
    // Only the reading thread takes.
    std::shared_ptr<std::uint8_t[]> _room;
    std::size_t _roomUsed = 0;
};

class FileSource final : public WalkSource {
public:
    FileSource(const FileHandle &file, std::uint64_t size) : _file(file), _size(size) {}
    std::uint64_t size() const override { return _size; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t *out, std::size_t n) const override
    {
        if (offset >= _size)
            return 0;
        return _file.readAt(offset, out, std::size_t(std::min<std::uint64_t>(n, _size - offset)));
    }

private:
    const FileHandle &_file;
    std::uint64_t _size;
};

// Opening a large box is bound by first touches of fresh memory as much as by decoding, and both
// spread well; past six threads the gain is small and each thread's allocator arena adds memory.
FrameIoHelper::Spread gSpread{std::min(QThread::idealThreadCount(), 6), qint64(4) << 20};

} // namespace

QThreadPool &FrameIoHelper::helperPool()
{
    static QThreadPool pool;
    return pool;
}

FrameIoHelper::Spread FrameIoHelper::setSpread(Spread spread)
{
    return std::exchange(gSpread, spread);
}

LoadDamage FrameHelper::framesFromBytes(const std::uint8_t *bytes, std::size_t size, Keystore &keystore,
                                        const TypeRegistryImpl &registry)
{
    KeystoreLoader loader(keystore, registry, {}, kValuesInFileFrom);
    readFrames(bytes, size, loader);
    return loader.damage();
}

LoadDamage FrameIoHelper::framesFromFile(const FileHandle &file, Keystore &keystore, const TypeRegistryImpl &registry,
                                         std::shared_ptr<const FileHandle> valuesFile, std::uint32_t inFileFrom)
{
    const Spread spread = gSpread;
    if (spread.threads > 1 && file.size() >= spread.fromBytes) {
        SpreadLoader loader(keystore, registry, spread.threads, std::move(valuesFile), inFileFrom);
        readFrames(file, loader);
        return loader.damage();
    }
    KeystoreLoader loader(keystore, registry, std::move(valuesFile), inFileFrom);
    readFrames(file, loader);
    return loader.damage();
}

FrameEnd FrameIoHelper::readFrames(const FileHandle &file, FrameReporter &reporter)
{
    std::uint64_t fileSize = std::uint64_t(file.size());
    // The file is read block by block. Values of the built-in kinds stay in their block in encoded form
    // until first used, so a block lives as long as a frame points into it; a frame cut by the end of a
    // block moves to the front of the next one.
    const auto blocks = std::make_shared<ReadingBlocks>();
    std::shared_ptr<std::uint8_t[]> block;
    std::size_t blockCapacity = 0;
    const std::uint8_t *bytes = nullptr; // the byte at bufferStart
    std::uint64_t bufferStart = 0;
    std::size_t valid = 0;
    std::uint64_t pending = 0; // length of a frame cut by the end of the block
    for (;;) {
        if (bufferStart + valid < fileSize) {
            const std::uint64_t rest = fileSize - bufferStart;
            const std::size_t size =
                std::size_t(std::min<std::uint64_t>(std::max<std::uint64_t>(kBufferSize, pending), rest));
            if (block && block.use_count() == 1 && blockCapacity >= size) {
                // No frame kept anything of it (records, say, are decoded at once): read into it again.
                std::memmove(block.get(), bytes, valid);
            } else {
                std::shared_ptr<std::uint8_t[]> next =
                    size == kBufferSize ? blocks->take() : std::shared_ptr<std::uint8_t[]>(new std::uint8_t[size]);
                if (valid)
                    std::memcpy(next.get(), bytes, valid);
                block = std::move(next);
                blockCapacity = size;
            }
            const std::size_t got = file.readAt(bufferStart + valid, block.get() + valid, size - valid);
            if (got < size - valid)
                fileSize = bufferStart + valid + got; // shorter than it was: what is there is all there is
            valid += got;
            bytes = block.get();
        }
        const std::shared_ptr<const std::uint8_t[]> owner = block;
        const FrameStretch stretch =
            walkFrames(bytes, valid, bufferStart, fileSize - (bufferStart + valid), owner ? &owner : nullptr, reporter);
        if (stretch.end) {
            const std::uint64_t stop = bufferStart + stretch.used;
            if (*stretch.end == FrameEnd::Clean) {
                reporter.ended(FrameEnd::Clean, qint64(stop));
                return FrameEnd::Clean;
            }
            const FileSource source(file, fileSize);
            const std::optional<std::uint64_t> next = findNextFrame(source, stop);
            if (!next) {
                reporter.ended(*stretch.end, qint64(stop));
                return *stretch.end;
            }
            reporter.damaged(*stretch.end, qint64(stop), qint64(*next - stop));
            // The walk goes on from the next intact frame, with a fresh read.
            bufferStart = *next;
            valid = 0;
            pending = 0;
            continue;
        }
        pending = stretch.pending;
        bytes += stretch.used;
        bufferStart += stretch.used;
        valid -= stretch.used;
    }
}

} // namespace kovra
