// Untrusted bytes through the frame reader and the value decoder: nothing may crash, hang or allocate
// wildly, and whatever decodes must encode again to bytes that decode to the same encoding.
#include "kovra/frames.h"
#include "kovra/adapters.h"
#include "kovra/box/keystore.h"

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
    // As a box file, decoded at once and with values kept encoded; both loads agree.
    std::vector<Value> eager;
    bool eagerFailed = false;
    try {
        Keystore keystore;
        const qint64 cut = FrameHelper::framesFromBytes(data, size, keystore, registry());
        if (cut < -1 || cut > qint64(size))
            std::abort();
        eager = keystore.getValues();
    } catch (const std::exception &) {
        eagerFailed = true;
    }
    try {
        std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
        std::memcpy(copy.get(), data, size);
        Keystore keystore;
        BinaryReaderImpl reader(copy.get(), size, registry());
        reader.keepEncodedValues(copy);
        while (reader.availableBytes() != 0) {
            FramePtr frame = reader.readFrame(qint64(reader.usedBytes()));
            if (!frame)
                break;
            keystore.insert(frame, false);
        }
        if (eagerFailed || keystore.getValues().size() != eager.size()) {
            std::fprintf(stderr, "kept-encoded load differs from the decoding load\n");
            std::abort();
        }
    } catch (const std::exception &) {
        if (!eagerFailed) {
            std::fprintf(stderr, "kept-encoded load failed where the decoding load did not\n");
            std::abort();
        }
    }

    // As one value. Bytes that pass the load-time check must decode.
    const bool checked = BinaryReaderImpl::isDecodableBuiltIn(data, size);
    Value value;
    try {
        BinaryReaderImpl reader(data, size, registry());
        value = reader.read();
    } catch (const std::exception &e) {
        if (checked) {
            std::fprintf(stderr, "passed the load-time check but does not decode: %s\n", e.what());
            std::abort();
        }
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
