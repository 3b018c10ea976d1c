#include "kovra/backend/frame_helper.h"

#include "kovra/binary/binary_reader.h"
#include "kovra/box/keystore.h"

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

} // namespace kovra
