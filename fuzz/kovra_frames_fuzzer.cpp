// Untrusted bytes through the frame walk and the value decoder: nothing may crash, hang or allocate
// wildly; the walk's report adds up; a frame decodes alike whether its value is decoded at once or kept
// encoded as loading does; whatever decodes must encode again to bytes that decode to the same encoding.
#include "kovra/adapters.h"
#include "kovra/frames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

        _afterDamage = false;
        _starts.push_back(frame.offset);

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

    void damaged(FrameEnd why, qint64 offset, qint64 length) override
    {
        using namespace frame_layout;
        if (_done || offset != _next || why == FrameEnd::Clean || length <= 0 || std::size_t(offset + length) >= _size)
            fail("a damaged stretch is not where the walk stands");
        _next += length;
        _afterDamage = true; // an intact frame must follow
    }

    void ended(FrameEnd end, qint64 offset) override
    {
        if (_done || offset != _next || (end == FrameEnd::Clean) != (std::size_t(offset) == _size))
            fail("the end is not where the walk stands");
        if (_afterDamage)
            fail("no intact frame follows a damaged stretch");
        _done = true;
        _end = end;
    }

    const std::vector<qint64> &starts() const { return _starts; }

private:
    std::size_t _size;
    qint64 _next = 0;
    bool _done = false;
    bool _afterDamage = false;
    FrameEnd _end = FrameEnd::Clean;
    std::vector<qint64> _starts;
};

// The input as a box file written from it, then damaged: the front bytes say where bytes are flipped,
// the rest are cut into the frames' values. Every frame that no flipped byte falls in must be found
// again, the frames after damage included.
void walkFlippedFile(const std::uint8_t *data, std::size_t size)
{
    constexpr std::size_t kFlips = 4;
    if (size < kFlips * 3)
        return;
    const std::uint8_t *flips = data;
    data += kFlips * 3;
    size -= kFlips * 3;

    BinaryWriterImpl writer(registry());
    std::vector<std::pair<qint64, qint64>> frames; // offset and length of each written frame
    for (std::size_t at = 0, i = 0; at < size; ++i) {
        const std::size_t take = std::min<std::size_t>(size - at, 1 + data[at] % 64);
        const QByteArray bytes(reinterpret_cast<const char *>(data + at), qsizetype(take));
        Value value;
        switch (i % 3) {
        case 0:
            value = QString::fromLatin1(bytes);
            break;
        case 1:
            value = Value::Map{{"n", qint64(i)}, {"t", QString::fromLatin1(bytes.toHex())}};
            break;
        default: {
            auto sample = std::make_shared<Sample>();
            sample->text = QString::fromLatin1(bytes);
            sample->number = qint64(at);
            value = sample;
            break;
        }
        }
        const Key key = i % 2 ? Key(QStringLiteral("k%1").arg(i)) : Key(qint64(i));
        const qint64 start = qint64(writer.size());
        const qint64 length = writer.writeFrame(i % 7 == 6 ? *Frame::deletion(key) : Frame(key, value));
        frames.emplace_back(start, length);
        at += take;
    }
    std::vector<std::uint8_t> file(writer.data(), writer.data() + writer.size());
    if (file.empty())
        return;
    std::vector<bool> touched(file.size(), false);
    for (std::size_t f = 0; f < kFlips; ++f) {
        const std::size_t at = (std::size_t(flips[3 * f]) << 8 | flips[3 * f + 1]) % file.size();
        const std::uint8_t mask = flips[3 * f + 2];
        if (mask == 0)
            continue;
        file[at] ^= mask;
        touched[at] = true;
    }

    std::shared_ptr<std::uint8_t[]> copy(new std::uint8_t[file.size()]);
    std::memcpy(copy.get(), file.data(), file.size());
    CheckingReporter reporter(file.size());
    readFrames(copy.get(), file.size(), reporter, copy);
    const std::vector<qint64> &found = reporter.starts();
    for (const auto &[start, length] : frames) {
        bool intact = true;
        for (qint64 b = start; b < start + length && intact; ++b)
            intact = !touched[std::size_t(b)];
        if (intact && !std::binary_search(found.begin(), found.end(), start))
            fail("an intact frame after damage was not found");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    walkFlippedFile(data, size);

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
