#include "kovra/util/utf8.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kovra::utf8 {

namespace {

inline bool isContinuation(std::uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

// Checks one sequence starting with a byte of 0x80 or more; gives its length, or 0 when malformed.
inline std::size_t sequenceLength(const std::uint8_t *p, const std::uint8_t *end)
{
    const std::uint8_t b0 = *p;
    if (b0 < 0xC2)
        return 0;
    if (b0 < 0xE0)
        return end - p >= 2 && isContinuation(p[1]) ? 2 : 0;
    if (b0 < 0xF0) {
        if (end - p < 3 || !isContinuation(p[1]) || !isContinuation(p[2]))
            return 0;
        if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] >= 0xA0))
            return 0;
        return 3;
    }
    if (b0 < 0xF5) {
        if (end - p < 4 || !isContinuation(p[1]) || !isContinuation(p[2]) || !isContinuation(p[3]))
            return 0;
        if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// How many bytes of v have their top bit set (only top bits may be set): a sum by multiplication, as the
// build targets processors without a population-count instruction.
inline std::size_t topBits(std::uint64_t v)
{
    return std::size_t(((v >> 7) * 0x0101010101010101ULL) >> 56);
}

#ifdef __SSE2__
// Sixteen bytes of ASCII and two-byte sequences (Latin, Arabic) checked at once: every continuation
// byte must follow a lead byte of C2..DF and every such lead must be followed by one. Blocks with other
// bytes are left to the byte-wise check. `leadBefore` says whether the byte before the block was a lead.
bool twoByteBlock(const std::uint8_t *p, unsigned &leadBefore)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    auto atLeast = [&](int lo) {
        return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(char(lo))), x)));
    };
    const unsigned high = unsigned(_mm_movemask_epi8(x)); // 0x80 and above
    const unsigned fromC0 = atLeast(0xC0);
    const unsigned fromC2 = atLeast(0xC2);
    const unsigned fromE0 = atLeast(0xE0);
    if ((fromC0 & ~fromC2) | fromE0)
        return false; // C0, C1 or a longer sequence
    const unsigned lead = fromC2;
    const unsigned continuation = high & ~fromC0;
    if (continuation != (((lead << 1) | leadBefore) & 0xFFFF))
        return false;
    leadBefore = lead >> 15;
    return true;
}
#endif

} // namespace

std::size_t decodeInto(const std::uint8_t *p, std::size_t n, char16_t *out)
{
    char16_t *d = out;
    const std::uint8_t *const end = p + n;
    while (p < end) {
        // Most texts in records are ASCII: widen eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            if (chunk & 0x8080808080808080ULL)
                break;
            for (int i = 0; i < 8; ++i)
                d[i] = p[i];
            d += 8;
            p += 8;
        }
        if (p >= end)
            break;
        const std::uint8_t b0 = *p;
        if (b0 < 0x80) {
            *d++ = b0;
            ++p;
            continue;
        }
        const std::size_t length = sequenceLength(p, end);
        if (length == 2) {
            *d++ = char16_t(((b0 & 0x1F) << 6) | (p[1] & 0x3F));
        } else if (length == 3) {
            *d++ = char16_t(((b0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        } else if (length == 4) {
            const char32_t cp = (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
                                (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            const char32_t v = cp - 0x10000;
            *d++ = char16_t(0xD800 | (v >> 10));
            *d++ = char16_t(0xDC00 | (v & 0x3FF));
        } else {
            return kMalformed;
        }
        p += length;
    }
    return std::size_t(d - out);
}

bool decode(const std::uint8_t *p, std::size_t n, QString &out)
{
    out = QString(qsizetype(n), Qt::Uninitialized);
    const std::size_t units = decodeInto(p, n, reinterpret_cast<char16_t *>(out.data()));
    if (units == kMalformed)
        return false;
    out.truncate(qsizetype(units));
    return true;
}

std::size_t unitsOf(const std::uint8_t *p, std::size_t n)
{
    // Every byte but a continuation byte starts one unit; a four-byte sequence gives two.
    std::size_t units = 0;
    const std::uint8_t *const end = p + n;
    while (end - p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        const std::uint64_t high = v & 0x8080808080808080ULL;
        if (high == 0) {
            units += 8;
        } else {
            const std::uint64_t continuation = high & ~(v << 1); // 10xxxxxx: top bit set, next bit clear
            const std::uint64_t fourByteLead = high & (v << 1) & (v << 2) & (v << 3) & ~(v << 4);
            units += 8 - topBits(continuation) + topBits(fourByteLead);
        }
        p += 8;
    }
    for (; p < end; ++p)
        units += std::size_t(!isContinuation(*p)) + std::size_t((*p & 0xF8) == 0xF0);
    return units;
}

bool isValid(const std::uint8_t *p, std::size_t n)
{
    if (n <= 32 && isShortAscii(p, n))
        return true;
    const std::uint8_t *const end = p + n;
#ifdef __SSE2__
    unsigned leadBefore = 0;
    while (end - p >= 16 && twoByteBlock(p, leadBefore))
        p += 16;
    if (leadBefore)
        --p; // the block check stopped inside a sequence: take it up from its lead byte
#endif
    while (p < end) {
        while (end - p >= 8) {
            std::uint64_t a;
            std::memcpy(&a, p, 8);
            if (a & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        while (p < end && *p < 0x80)
            ++p;
        while (p < end && *p >= 0x80) {
            const std::size_t length = sequenceLength(p, end);
            if (length == 0)
                return false;
            p += length;
        }
    }
    return true;
}

std::size_t encode(const QString &text, std::uint8_t *out)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = s + text.size();
    std::uint8_t *d = out;
    while (s < end) {
        // Runs of ASCII narrow four units at a time.
        while (end - s >= 4) {
            std::uint64_t units;
            std::memcpy(&units, s, 8);
            if (units & 0xFF80FF80FF80FF80ULL)
                break;
            d[0] = std::uint8_t(units);
            d[1] = std::uint8_t(units >> 16);
            d[2] = std::uint8_t(units >> 32);
            d[3] = std::uint8_t(units >> 48);
            d += 4;
            s += 4;
        }
        if (s >= end)
            break;
        const char16_t c = *s++;
        if (c < 0x80) {
            *d++ = std::uint8_t(c);
        } else if (c < 0x800) {
            *d++ = std::uint8_t(0xC0 | (c >> 6));
            *d++ = std::uint8_t(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*s++) - 0xDC00);
            *d++ = std::uint8_t(0xF0 | (cp >> 18));
            *d++ = std::uint8_t(0x80 | ((cp >> 12) & 0x3F));
            *d++ = std::uint8_t(0x80 | ((cp >> 6) & 0x3F));
            *d++ = std::uint8_t(0x80 | (cp & 0x3F));
        } else {
            const char16_t u = (c >= 0xD800 && c <= 0xDFFF) ? char16_t(0xFFFD) : c;
            *d++ = std::uint8_t(0xE0 | (u >> 12));
            *d++ = std::uint8_t(0x80 | ((u >> 6) & 0x3F));
            *d++ = std::uint8_t(0x80 | (u & 0x3F));
        }
    }
    return std::size_t(d - out);
}

std::size_t encodedSize(const QString &text)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = s + text.size();
    std::size_t n = 0;
    while (s < end) {
        const char16_t c = *s++;
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (c >= 0xD800 && c <= 0xDBFF && s < end && *s >= 0xDC00 && *s <= 0xDFFF) {
            ++s;
            n += 4;
        } else
            n += 3;
    }
    return n;
}

} // namespace kovra::utf8
