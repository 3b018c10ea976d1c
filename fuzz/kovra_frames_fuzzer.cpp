// Untrusted bytes through the frame walk and the value decoder: nothing may crash, hang or allocate
// wildly; the walk's report adds up; a frame decodes alike whether its value is decoded at once or kept
// encoded as loading does; whatever decodes must encode again to bytes that decode to the same encoding.
#include "kovra/adapters.h"
#include "kovra/frames.h"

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

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Checks each frame of the walk as it comes, and that the frames and the end tile the bytes.
class CheckingReporter final : public FrameReporter {
public:
    explicit CheckingReporter(std::size_t size) : _size(size) {}
    bool done() const { return _done; }
    FrameEnd end() const { return _end; }

    void frame(const FrameBytes &frame) override
    {
        using namespace frame_layout;
        if (_done || frame.offset != _next || frame.length < kMinFrameSize ||
            frame.bodySize != frame.length - kLengthSize - kChecksumSize || std::size_t(_next) + frame.length > _size)
            fail("a reported frame is not where the walk stands");
        _next += frame.length;

        FrameBytes decodedAtOnce = frame;
        decodedAtOnce.owner = nullptr;
        FramePtr eager;
        FramePtr kept;
        try {
            eager = decodeFrame(decodedAtOnce, registry());
        } catch (const std::exception &) {
        }
        try {
            kept = decodeFrame(frame, registry());
        } catch (const std::exception &) {
        }
        if (!eager != !kept)
            fail("kept-encoded decoding disagrees with decoding at once on failing");
        if (!eager)
            return;
        if (!(eager->key == kept->key) || eager->deleted != kept->deleted || eager->length != kept->length ||
            eager->offset != kept->offset)
            fail("kept-encoded decoding gives another frame");
        if (!eager->deleted && encode(eager->value()) != encode(kept->value())) // kept->value() must not throw
            fail("kept-encoded value differs from the value decoded at once");
    }

    void ended(FrameEnd end, qint64 offset) override
    {
        if (_done || offset != _next || (end == FrameEnd::Clean) != (std::size_t(offset) == _size))
            fail("the end is not where the walk stands");
        _done = true;
        _end = end;
    }

private:
    std::size_t _size;
    qint64 _next = 0;
    bool _done = false;
    FrameEnd _end = FrameEnd::Clean;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // As a box file, walked as loading walks it, the frames carrying their bytes' owner.
    {
        std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
        std::memcpy(copy.get(), data, size);
        CheckingReporter reporter(size);
        const FrameEnd end = readFrames(copy.get(), size, reporter, copy);
        if (!reporter.done() || reporter.end() != end)
            fail("the walk's result is not the end it reported");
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
