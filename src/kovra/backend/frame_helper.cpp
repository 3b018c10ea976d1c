#include "kovra/backend/frame_helper.h"

#include "kovra/binary/binary_reader.h"
#include "kovra/box/keystore.h"
#include "kovra/io/file_handle.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace kovra {

qint64 FrameHelper::framesFromBytes(const std::uint8_t *bytes, std::size_t size, Keystore &keystore,
                                    const TypeRegistryImpl &registry)
{
    BinaryReaderImpl reader(bytes, size, registry);
    while (reader.availableBytes() != 0) {
        const qint64 offset = qint64(reader.usedBytes());
        FramePtr frame = reader.readFrame(offset);
        if (!frame)
            return offset;
        keystore.insert(frame, false);
    }
    return -1;
}

qint64 FrameIoHelper::framesFromFile(const FileHandle &file, Keystore &keystore, const TypeRegistryImpl &registry)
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
        const bool atEnd = bufferStart + valid >= fileSize;
        BinaryReaderImpl reader(bytes, valid, registry);
        reader.keepEncodedValues(block);
        pending = 0;
        bool cut = false;
        while (reader.availableBytes() != 0) {
            const std::size_t at = reader.usedBytes();
            const std::size_t left = valid - at;
            if (!atEnd) {
                // A frame that runs past the block but not past the file waits for the next block.
                if (left < 4) {
                    cut = true;
                    break;
                }
                const std::uint64_t n = qFromLittleEndian<std::uint32_t>(bytes + at);
                if (n > left && bufferStart + at + n <= fileSize) {
                    pending = n;
                    cut = true;
                    break;
                }
            }
            FramePtr frame = reader.readFrame(qint64(bufferStart + at));
            if (!frame)
                return qint64(bufferStart + at);
            keystore.insert(frame, false);
        }
        if (!cut && atEnd)
            return -1;
        const std::size_t consumed = reader.usedBytes();
        bytes += consumed;
        bufferStart += consumed;
        valid -= consumed;
    }
}

} // namespace kovra
