#include "kovra/backend/frame_helper.h"

#include "kovra/binary/frame_reader.h"
#include "kovra/box/keystore.h"
#include "kovra/io/file_handle.h"

#include <algorithm>
#include <cstring>

namespace kovra {

namespace {

// Loading: every intact frame into the key store, and where the damage begins, if anywhere.
class KeystoreLoader final : public FrameReporter {
public:
    KeystoreLoader(Keystore &keystore, const TypeRegistryImpl &registry) : _keystore(keystore), _registry(registry) {}
    void frame(const FrameBytes &frame) override { _keystore.insert(decodeFrame(frame, _registry, &_shapes), false); }
    void ended(FrameEnd end, qint64 offset) override { _recoveryOffset = end == FrameEnd::Clean ? -1 : offset; }
    qint64 recoveryOffset() const { return _recoveryOffset; }

private:
    Keystore &_keystore;
    const TypeRegistryImpl &_registry;
    Value::Map::Shapes _shapes; // the records of one box repeat a few map shapes many times
    qint64 _recoveryOffset = -1;
};

} // namespace

qint64 FrameHelper::framesFromBytes(const std::uint8_t *bytes, std::size_t size, Keystore &keystore,
                                    const TypeRegistryImpl &registry)
{
    KeystoreLoader loader(keystore, registry);
    readFrames(bytes, size, loader);
    return loader.recoveryOffset();
}

qint64 FrameIoHelper::framesFromFile(const FileHandle &file, Keystore &keystore, const TypeRegistryImpl &registry)
{
    KeystoreLoader loader(keystore, registry);
    readFrames(file, loader);
    return loader.recoveryOffset();
}

FrameEnd FrameIoHelper::readFrames(const FileHandle &file, FrameReporter &reporter)
{
    std::uint64_t fileSize = std::uint64_t(file.size());
    // The file is read block by block. Values of the built-in kinds stay in their block in encoded form
    // until first used, so a block lives as long as a frame points into it; a frame cut by the end of a
    // block moves to the front of the next one.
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
                std::shared_ptr<std::uint8_t[]> next(new std::uint8_t[size]);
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
        if (stretch.end)
            return *stretch.end;
        pending = stretch.pending;
        bytes += stretch.used;
        bufferStart += stretch.used;
        valid -= stretch.used;
    }
}

} // namespace kovra
