// The fast walks against the straightforward one, on seeded random graphs of
// every shape the generator knows, loops and repeated edges included.

#include "shapes.h"
#include "solver.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string show(const std::vector<std::int32_t>& v) {
    std::string s;
    for (auto x : v) s += std::to_string(x) + " ";
    return s;
}

class Walks : public testing::TestWithParam<std::string> {};

TEST_P(Walks, SameAnswerAsPlain) {
    const std::string kind = GetParam();
    rng r{0x5eed};
    for (std::int32_t n = 0; n <= 9; ++n) {
        int seeds = n <= 7 ? 40 : n == 8 ? 6 : 2;
        for (int s = 0; s < seeds; ++s) {
            edges = shape(kind, n, r);
            auto data = text(n, edges);
            auto want = plain(n);
            ASSERT_EQ(show(portable(n)), show(want)) << data;
            ASSERT_EQ(show(vectored(n)), show(want)) << data;
            ASSERT_EQ(show(search(n)), show(want)) << data;
        }
    }
}

// Past what plain() can check quickly, the two fast walks still agree.
TEST_P(Walks, FastWalksAgreeOnEleven) {
    rng r{0xe1e7};
    edges = shape(GetParam(), 11, r);
    EXPECT_EQ(show(vectored(11)), show(portable(11))) << text(11, edges);
}

INSTANTIATE_TEST_SUITE_P(Shapes, Walks, testing::ValuesIn(shape_names),
                         [](const auto& info) { return info.param; });

// Graphs whose best count is high, so that improvements arrive late in the
// walk and ties fall inside and across blocks.
TEST(WalkTies, LoopsEverywhere) {
    for (std::int32_t n = 3; n <= 8; ++n) {
        edges.clear();
        for (std::int32_t v = 2; v <= n; ++v) edges.emplace_back(v % 2 ? v : n - v + 1, v % 2 ? v : n - v + 1);
        auto want = show(plain(n));
        EXPECT_EQ(show(portable(n)), want) << text(n, edges);
        EXPECT_EQ(show(vectored(n)), want) << text(n, edges);
    }
}

}  // namespace
