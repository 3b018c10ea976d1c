#include "kovra/crypto/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KOVRA_CRC_CLMUL 1
#endif

namespace kovra {

namespace {

// Slicing by sixteen: the same 256-entry table extended to sixteen lanes.
using Tables = std::array<std::array<std::uint32_t, 256>, 16>;

constexpr Tables makeTables()
{
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 16; ++s)
            t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = makeTables();

// The running register (not inverted) over n more bytes.
std::uint32_t updateTables(std::uint32_t crc, const std::uint8_t *p, std::size_t n)
{
    while (n >= 16) {
        std::uint32_t a, b, c, d;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + 4, 4);
        std::memcpy(&c, p + 8, 4);
        std::memcpy(&d, p + 12, 4);
        a ^= crc;
        crc = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
              kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
              kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^ kTables[6][(c >> 8) & 0xFF] ^
              kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^ kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^
              kTables[1][(d >> 16) & 0xFF] ^ kTables[0][d >> 24];
        p += 16;
        n -= 16;
    }
    // The last bytes of every frame end here: eight and four at a time before going byte by byte.
    if (n >= 8) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + 4, 4);
        a ^= crc;
        crc = kTables[7][a & 0xFF] ^ kTables[6][(a >> 8) & 0xFF] ^ kTables[5][(a >> 16) & 0xFF] ^ kTables[4][a >> 24] ^
              kTables[3][b & 0xFF] ^ kTables[2][(b >> 8) & 0xFF] ^ kTables[1][(b >> 16) & 0xFF] ^ kTables[0][b >> 24];
        p += 8;
        n -= 8;
    }
    if (n >= 4) {
        std::uint32_t a;
        std::memcpy(&a, p, 4);
        a ^= crc;
        crc = kTables[3][a & 0xFF] ^ kTables[2][(a >> 8) & 0xFF] ^ kTables[1][(a >> 16) & 0xFF] ^ kTables[0][a >> 24];
        p += 4;
        n -= 4;
    }
    while (n--)
        crc = kTables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef KOVRA_CRC_CLMUL

// Folding with carry-less multiplication: four 16-byte lanes are carried forward 64 bytes at a time by
// multiplying with x^(512±32) mod P, then merged into one lane with x^(128±32) mod P (bit-reflected
// constants of the zlib polynomial). The last 16-byte lane holds the same remainder as everything folded
// into it, so the table loop finishes it together with the bytes that did not fill a lane.
#define KOVRA_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

KOVRA_CLMUL_TARGET inline __m128i load(const std::uint8_t *q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
}

KOVRA_CLMUL_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

KOVRA_CLMUL_TARGET std::uint32_t updateClmul(std::uint32_t crc, const std::uint8_t *p, std::size_t n)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);

    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x1 = load(p + 16);
    __m128i x2 = load(p + 32);
    __m128i x3 = load(p + 48);
    p += 64;
    n -= 64;
    while (n >= 64) {
        x0 = fold(x0, k1k2, load(p));
        x1 = fold(x1, k1k2, load(p + 16));
        x2 = fold(x2, k1k2, load(p + 32));
        x3 = fold(x3, k1k2, load(p + 48));
        p += 64;
        n -= 64;
    }
    __m128i x = fold(x0, k3k4, x1);
    x = fold(x, k3k4, x2);
    x = fold(x, k3k4, x3);
    while (n >= 16) {
        x = fold(x, k3k4, load(p));
        p += 16;
        n -= 16;
    }
    alignas(16) std::uint8_t lane[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(lane), x);
    return updateTables(updateTables(0, lane, 16), p, n);
}

bool hasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#endif

} // namespace

std::uint32_t Crc32::compute(const std::uint8_t *p, std::size_t n)
{
#ifdef KOVRA_CRC_CLMUL
    if (n >= 64 && hasClmul())
        return updateClmul(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu;
#endif
    return updateTables(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32::extend(std::uint32_t crc, const std::uint8_t *p, std::size_t n)
{
#ifdef KOVRA_CRC_CLMUL
    if (n >= 64 && hasClmul())
        return updateClmul(crc ^ 0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu;
#endif
    return updateTables(crc ^ 0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32::computeWithTables(const std::uint8_t *p, std::size_t n)
{
    return updateTables(0xFFFFFFFFu, p, n) ^ 0xFFFFFFFFu;
}

} // namespace kovra
