// Untrusted bytes through the frame reader and the value decoder: nothing may crash, hang or allocate
// wildly, and whatever decodes must encode again to bytes that decode to the same encoding.
#include "kovra/backend/frame_helper.h"
#include "kovra/binary/binary_reader.h"
#include "kovra/binary/binary_writer.h"
#include "kovra/box/keystore.h"
#include "kovra/registry/type_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kovra;

namespace {

struct Sample : Object {
    QString text;
    qint64 number = 0;
};

// A record adapter of the positional kind, as the application's records use.
class SampleAdapter : public ObjectAdapter<Sample> {
public:
    int typeId() const override { return 0; }
    std::shared_ptr<Sample> readObject(BinaryReader &r) override
    {
        auto s = std::make_shared<Sample>();
        s->text = r.readString();
        s->number = r.readInt();
        return s;
    }
    void writeObject(BinaryWriter &w, const Sample &s) override
    {
        w.writeString(s.text);
        w.writeInt(s.number);
    }
};

TypeRegistryImpl &registry()
{
    static TypeRegistryImpl *r = [] {
        auto *reg = new TypeRegistryImpl;
        reg->registerAdapter(std::make_shared<SampleAdapter>());
        return reg;
    }();
    return *r;
}

std::vector<std::uint8_t> encode(const Value &v)
{
    BinaryWriterImpl w(registry());
    w.write(v);
    return {w.data(), w.data() + w.size()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // As a box file.
    try {
        Keystore keystore;
        const qint64 cut = FrameHelper::framesFromBytes(data, size, keystore, registry());
        if (cut < -1 || cut > qint64(size))
            std::abort();
    } catch (const std::exception &) {
    }

    // As one value.
    Value value;
    try {
        BinaryReaderImpl reader(data, size, registry());
        value = reader.read();
    } catch (const std::exception &) {
        return 0;
    }
    const std::vector<std::uint8_t> once = encode(value); // must not throw: it decoded
    BinaryReaderImpl again(once.data(), once.size(), registry());
    if (encode(again.read()) != once) {
        std::fprintf(stderr, "re-encoding differs\n");
        std::abort();
    }
    try {
        (void)value.toJsonText();
    } catch (const std::exception &) {
    }
    return 0;
}
