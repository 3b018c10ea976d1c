// The validity check used at load runs a block-wise path for Latin and Arabic text; it must agree with
// the strict decoder on every input, wherever a fault falls relative to its 16-byte blocks.
#include "kovra/util/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace kovra;

namespace {

TEST(Utf8, CheckAgreesWithTheDecoderOnMixedAndDamagedText)
{
    const std::vector<std::vector<std::uint8_t>> pieces = {
        {'a'},
        {' '},
        {'7'}, // ASCII
        {0xD8, 0xB9},
        {0xD9, 0x84},
        {0xC3, 0xA9}, // two-byte: Arabic, Latin
        {0xE2, 0x82, 0xAC},
        {0xE0, 0xA0, 0x80},
        {0xED, 0x9F, 0xBF}, // three-byte, at the edges of the allowed
        {0xF0, 0x9F, 0x98, 0x80},
        {0xF4, 0x8F, 0xBF, 0xBF}, // four-byte
    };
    const std::uint8_t damage[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xFF, 0x00, 'x'};
    std::mt19937 random(20261214);
    int valid = 0, invalid = 0;
    for (int round = 0; round < 200000; ++round) {
        std::vector<std::uint8_t> text;
        const int parts = int(random() % 40);
        // Mostly one script per text, as in records, so long runs reach the block-wise path.
        const bool arabic = random() % 2;
        for (int i = 0; i < parts; ++i) {
            const std::size_t pick = random() % 8 == 0 ? random() % pieces.size() : (arabic ? 3 + random() % 2 : 0);
            text.insert(text.end(), pieces[pick].begin(), pieces[pick].end());
        }
        if (!text.empty() && random() % 2) {
            const std::size_t at = random() % text.size();
            switch (random() % 3) {
            case 0:
                text[at] = damage[random() % std::size(damage)];
                break;
            case 1:
                text.resize(at); // cut, possibly inside a sequence
                break;
            default:
                text.insert(text.begin() + std::ptrdiff_t(at), damage[random() % std::size(damage)]);
            }
        }
        QString decoded;
        const bool decodes = utf8::decode(text.data(), text.size(), decoded);
        ASSERT_EQ(utf8::isValid(text.data(), text.size()), decodes)
            << "round " << round << ", " << text.size() << " bytes";
        // Decoding into room counted in advance: never a unit past the count, damaged or not.
        const std::size_t counted = utf8::unitsOf(text.data(), text.size());
        std::vector<char16_t> room(counted + 4, u'\xFEFF');
        const std::size_t written = utf8::decodeInto(text.data(), text.size(), room.data());
        ASSERT_TRUE(
            std::all_of(room.begin() + std::ptrdiff_t(counted), room.end(), [](char16_t u) { return u == 0xFEFF; }))
            << "round " << round;
        ASSERT_EQ(written == utf8::kMalformed, !decodes) << "round " << round;
        if (decodes) {
            ++valid;
            ASSERT_EQ(decoded, QString::fromUtf8(reinterpret_cast<const char *>(text.data()), qsizetype(text.size())));
            ASSERT_EQ(counted, std::size_t(decoded.size())) << "round " << round;
            ASSERT_EQ(QStringView(room.data(), qsizetype(written)), decoded);
        } else {
            ++invalid;
        }
    }
    EXPECT_GT(valid, 1000);
    EXPECT_GT(invalid, 1000);
}

TEST(Utf8, FaultsAtBlockEdges)
{
    // 16 bytes of Arabic, then a fault placed on each side of the block edge.
    std::vector<std::uint8_t> base;
    for (int i = 0; i < 16; ++i)
        base.insert(base.end(), {0xD8, 0xB9});
    ASSERT_TRUE(utf8::isValid(base.data(), base.size()));
    for (std::size_t at : {std::size_t(14), std::size_t(15), std::size_t(16), std::size_t(17), std::size_t(31)}) {
        auto text = base;
        text[at] = 'a'; // a lead without its continuation, or a continuation without its lead
        EXPECT_FALSE(utf8::isValid(text.data(), text.size())) << at;
    }
    auto odd = base;
    odd.insert(odd.begin(), 'a'); // every lead now sits at an odd position: sequences straddle the blocks
    EXPECT_TRUE(utf8::isValid(odd.data(), odd.size()));
    odd.pop_back(); // ends on a lead
    EXPECT_FALSE(utf8::isValid(odd.data(), odd.size()));
}

// The encoder takes runs of ASCII four units at a time; it must write what Qt writes for well-formed text,
// whatever mix of one-, two-, three- and four-byte forms it meets.
TEST(Utf8, EncoderAgreesWithQtOnMixedText)
{
    const char16_t units[] = {u'a', u' ', u'7', 0x7F, 0x80, 0xE9, 0x627, 0x644, 0x7FF, 0x800, 0x20AC, 0xFFFD};
    std::mt19937 random(1214);
    for (int round = 0; round < 50000; ++round) {
        QString text;
        const int length = int(random() % 40);
        const bool arabic = random() % 2;
        for (int i = 0; i < length; ++i) {
            if (random() % 16 == 0) {
                text += QString::fromUcs4(U"\U0001F600", 1); // a surrogate pair
            } else {
                const std::size_t pick =
                    random() % 6 == 0 ? random() % std::size(units) : (arabic ? 6 + random() % 2 : 0);
                text += QChar(units[pick]);
            }
        }
        std::vector<std::uint8_t> out(utf8::maxEncodedSize(text) + 1, 0xEE);
        const std::size_t n = utf8::encode(text, out.data());
        const QByteArray expected = text.toUtf8();
        ASSERT_EQ(QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(n)), expected) << "round " << round;
        ASSERT_EQ(n, utf8::encodedSize(text));
    }
}

} // namespace
