// The open-items dates of an office are sorted a piece at a time: the pieces together must give what
// one sort gives, at every length around the run length and with dates that repeat.
#include "utils/sliced_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using orlumo::SlicedSort;

TEST(SlicedSortTest, PiecesGiveWhatOneSortGives)
{
    constexpr std::size_t run = SlicedSort::runLength;
    const std::size_t lengths[] = {0, 1, 2, run - 1, run, run + 1, 2 * run, 3 * run + 5, 200'000};
    std::mt19937_64 random(7);
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        std::vector<qint64> values(length);
        // Few distinct values in the short lists, so that ties cross the runs' borders too.
        std::uniform_int_distribution<qint64> pick(-5'000'000'000'000LL,
                                                   length < 1000 ? -4'999'999'999'990LL : 5'000'000'000'000LL);
        for (qint64 &v : values)
            v = pick(random);
        std::vector<qint64> expected = values;
        std::sort(expected.begin(), expected.end());

        SlicedSort sort(values);
        std::size_t steps = 1;
        while (!sort.step())
            ++steps;
        EXPECT_EQ(values, expected);
        EXPECT_TRUE(sort.step()) << "a finished sort stays finished";
        // Each piece is one run or one merge, never the whole list at once for a long one.
        if (length > 2 * run)
            EXPECT_GT(steps, length / run);
    }
}
