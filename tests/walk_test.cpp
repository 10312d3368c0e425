// The fast walks against the straightforward one, on seeded random graphs of
// every shape the generator knows, loops and repeated edges included, with
// every split of the final block that the cost model can choose, in every
// kind of code this processor runs; past ten vertices against searches
// written plainly here; and the block scorer on its own, with crafted count
// rows.

#include "shapes.h"
#include "table.h"
#include "solver.h"
#include "walk/hooks.h"
#include "walk/ladder.h"
#include "walk/packing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

using table::operator<<;

std::string show(const std::vector<std::int32_t>& v) {
    std::string s;
    for (auto x : v) s += std::to_string(x) + " ";
    return s;
}

std::string name(split s) { return "x=" + std::to_string(s.x) + " q=" + std::to_string(s.q); }

// The kinds of code this processor runs: the baseline always, SSSE3, AVX2
// and AVX-512 where it has them.
std::vector<kind> kinds() {
    std::vector<kind> all;
    for (kind c : {kind::base, kind::ssse3, kind::avx2, kind::avx512})
        if (runs(c)) all.push_back(c);
    return all;
}

// Every split of `tree` gives `want`, in each kind of code;
// outside AVX2 code only every `stride`-th split (and the chosen one),
// since under emulation a walk of ten vertices takes a good part of a second.
void every_split(const graph& tree, std::int32_t n, const std::string& want, std::size_t stride = 1) {
    auto all = splits(n);
    for (std::size_t i = 0; i < all.size(); ++i) {
        split s = all[i];
        for (kind c : kinds()) {
            split chosen = choose(tree, n, c);
            if (c == kind::avx2 || i % stride == 0 || (s.x == chosen.x && s.q == chosen.q)) {
                ASSERT_EQ(show(walk_with(tree, n, s, c)), want) << name(s) << " " << kind_name(c) << "\n" << text(n, tree);
            }
        }
    }
}

// The lexicographically first labelling with the fewest bad edges, by a
// depth-first search over the labellings in lexicographic order that drops a
// prefix once its own count, and the least the loops still to come add,
// cannot beat the best found: what plain() finds, fast enough for 11 and 12
// vertices, loops and all.  A loop counts unless its vertex takes
// label 1, so the loops of the vertices still to come add at least their
// number, less the most on one vertex while label 1 is free.  Once no edge
// reaches the vertices left, every way to label them counts the same, and
// the first is theirs in increasing order.  With `prefix`, the first
// vertices keep those labels (from 1).
std::vector<std::int32_t> pruned(const graph& tree, std::int32_t n, const std::vector<std::int32_t>& prefix = {}) {
    auto size = static_cast<std::size_t>(n);
    std::vector<std::vector<std::int32_t>> back(size);  // back[v]: ends u < v of v's edges but loops
    std::vector<int> loops(size);
    int reach = 0;  // no edge reaches a vertex from reach on
    for (auto [u, v] : tree) {
        std::int32_t a = std::min(u, v) - 1, b = std::max(u, v) - 1;
        if (a == b) ++loops[static_cast<std::size_t>(a)];
        else back[static_cast<std::size_t>(b)].push_back(a);
        reach = std::max(reach, b + 1);
    }
    std::vector<int> ahead(size + 1), most_ahead(size + 1);  // the loops of vertices d.., and the most on one
    for (std::size_t d = size; d-- > 0;) {
        ahead[d] = ahead[d + 1] + loops[d];
        most_ahead[d] = std::max(most_ahead[d + 1], loops[d]);
    }
    std::vector<std::int32_t> lab(size), best;
    std::vector<bool> used(size + 1);
    int low = n;
    auto m = static_cast<std::int32_t>(prefix.size());
    std::function<void(std::int32_t, int)> go = [&](std::int32_t d, int count) {
        auto at = static_cast<std::size_t>(d);
        if (count + ahead[at] - (used[1] ? 0 : most_ahead[at]) >= low) return;
        if (d >= reach && d >= m) {
            low = count;
            best = lab;
            for (std::int32_t l = 1, v = d; l <= n; ++l)
                if (!used[static_cast<std::size_t>(l)]) best[static_cast<std::size_t>(v++)] = l;
            return;
        }
        for (std::int32_t l = 1; l <= n; ++l) {
            if (used[static_cast<std::size_t>(l)] || (d < m && l != prefix[static_cast<std::size_t>(d)])) continue;
            lab[at] = l;
            int c = count + (l > 1 ? loops[at] : 0);
            for (std::int32_t u : back[at]) c += std::gcd(l, lab[static_cast<std::size_t>(u)]) > 1;
            used[static_cast<std::size_t>(l)] = true;
            go(d + 1, c);
            used[static_cast<std::size_t>(l)] = false;
        }
    };
    go(0, 0);
    return best;
}

// plain() reads its tree from the solver's `edges`, the one call here that
// takes a tree that way.
std::vector<std::int32_t> plain_of(const graph& tree, std::int32_t n) {
    edges = tree;
    return plain(n);
}

class Walks : public testing::TestWithParam<std::string> {};

TEST_P(Walks, EverySplitGivesPlainsAnswer) {
    const std::string form = GetParam();
    rng r{0x5eed};
    for (std::int32_t n = 0; n <= 10; ++n) {
        int seeds = n <= 6 ? 20 : n == 7 ? 8 : n == 8 ? 3 : 1;
        for (int s = 0; s < seeds; ++s) {
            graph tree = shape(form, n, r);
            auto want = show(plain_of(tree, n));
            ASSERT_EQ(show(search(tree, n)), want) << text(n, tree);
            ASSERT_EQ(show(baseline(tree, n)), want) << text(n, tree);
            ASSERT_EQ(show(vectored(tree, n)), want) << text(n, tree);
            every_split(tree, n, want, n == 10 ? 8 : 1);
        }
    }
}

// Past what plain() can check quickly, the chosen split and one split of
// each size of broadcast part that keeps the walk quick, in every kind of
// code, agree with a pruning search.
TEST_P(Walks, SplitsAgreeWithAPruningSearchOnEleven) {
    rng r{0xe1e7};
    graph tree = shape(GetParam(), 11, r);
    auto want = show(pruned(tree, 11));
    EXPECT_EQ(show(search(tree, 11)), want) << text(11, tree);
    EXPECT_EQ(show(baseline(tree, 11)), want) << text(11, tree);
    std::vector<split> some;
    for (split s : splits(11))
        if (s.x >= 3 && (some.empty() || some.back().x != s.x)) some.push_back(s);
    for (split s : some)
        for (kind c : kinds())
            EXPECT_EQ(show(walk_with(tree, 11, s, c)), want) << name(s) << " " << kind_name(c) << "\n" << text(11, tree);
}

// The program's walk at every size from 0 to 12, whichever the ladder picks
// there (the tables up to nine vertices, the block walk past that),
// against plain() up to nine vertices and against the pruning search at
// every size; the whole table in every kind of code as well.  (At ten
// vertices plain() takes a good part of a second, which emulated processors
// multiply; EverySplitGivesPlainsAnswer compares it there.)
TEST_P(Walks, SearchAgreesWithPlainAndAPruningSearchAtEverySize) {
    const std::string form = GetParam();
    rng r{0xa11};
    for (std::int32_t n = 0; n <= 12; ++n) {
        int seeds = n <= 5 ? 30 : n <= 8 ? 10 : n == 9 ? 2 : 1;
        for (int s = 0; s < seeds; ++s) {
            graph tree = shape(form, n, r);
            auto want = show(pruned(tree, n));
            if (n <= 9) {
                ASSERT_EQ(show(plain_of(tree, n)), want) << text(n, tree);
            }
            ASSERT_EQ(show(search(tree, n)), want) << text(n, tree);
            for (kind c : kinds()) {
                if (n > whole_most) break;
                ASSERT_EQ(show(whole_with(tree, n, c)), want) << kind_name(c) << "\n" << text(n, tree);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Walks, testing::ValuesIn(shape_names),
                         [](const auto& info) { return info.param; });

// Graphs whose best count is high, so that improvements arrive late in the
// walk and ties fall inside and across blocks.
TEST(WalkTies, LoopsEverywhere) {
    for (std::int32_t n = 3; n <= 9; ++n) {
        graph tree;
        for (std::int32_t v = 2; v <= n; ++v) tree.emplace_back(v % 2 ? v : n - v + 1, v % 2 ? v : n - v + 1);
        auto want = show(plain_of(tree, n));
        EXPECT_EQ(show(search(tree, n)), want) << text(n, tree);
        every_split(tree, n, want);
    }
}

// Trees of ten to twelve vertices, which the walk scores two labellings to a
// byte once no count above 0 can matter (see nibbles in the walk), with
// broadcast parts of five and six, many of each shape, in every kind of
// code, against the pruning search.
TEST(WalkAtZero, ManyTreesAgreeWithAPruningSearch) {
    rng r{0x2e50};
    for (std::int32_t n = 10; n <= 12; ++n)
        for (const auto& form : shape_names)
            for (int s = 0; s < (n == 10 ? 12 : n == 11 ? 4 : 1); ++s) {
                graph tree = shape(form, n, r);
                auto want = show(pruned(tree, n));
                for (kind c : kinds())
                    ASSERT_EQ(show(walk_with(tree, n, choose(tree, n, c), c)), want) << kind_name(c) << "\n" << text(n, tree);
            }
}

// The walk that reports as it goes, as a long tree's is, below prefixes of
// two to four vertices: the same answers, ties within a prefix and across
// prefixes among them, and a report after each prefix, in order, the last
// one at the whole.
TEST(WalkTicked, AgreesAndReportsEveryPrefix) {
    struct seen {
        std::vector<double> shares;
        static void note(void* to, double share) { static_cast<seen*>(to)->shares.push_back(share); }
    };
    rng r{0x71c};
    struct one {
        graph tree;
        std::int32_t n;
        split s;
        int below;
    };
    std::vector<one> all;
    for (const char* form : {"random", "multi"}) all.push_back({shape(form, 12, r), 12, split{}, 10});
    // Below each prefix of one vertex, a block of ten after two vertices
    // walked as one group.
    all.push_back({shape("random", 13, r), 13, split{}, 12});
    graph loops;
    for (std::int32_t v = 2; v <= 9; ++v) loops.emplace_back(v % 2 ? v : 10 - v, v % 2 ? v : 10 - v);
    all.push_back({loops, 9, split{0, 0}, 5});
    all.push_back({shape("star", 9, r), 9, split{1, 1}, 6});
    for (auto& o : all) {
        if (o.n >= 12) o.s = choose(o.tree, o.n, fastest(), 10);  // a block below each prefix
        auto want = show(pruned(o.tree, o.n));
        double prefixes = 1;
        for (std::int32_t k = o.n; k > o.below; --k) prefixes *= k;
        for (kind c : kinds()) {
            seen got;
            ticker t{seen::note, &got};
            ASSERT_EQ(show(walk_ticked(o.tree, o.n, o.s, c, o.below, t)), want)
                << name(o.s) << " " << kind_name(c) << "\n" << text(o.n, o.tree);
            ASSERT_EQ(got.shares.size(), static_cast<std::size_t>(prefixes)) << kind_name(c);
            EXPECT_TRUE(std::is_sorted(got.shares.begin(), got.shares.end()));
            EXPECT_NEAR(got.shares.front(), 1 / prefixes, 1e-12);
            EXPECT_NEAR(got.shares.back(), 1, 1e-9);
        }
    }
    // A prefix that would reach into the final block is refused.
    seen none;
    EXPECT_THROW(walk_ticked(loops, 9, split{1, 1}, kind::base, 5, ticker{seen::note, &none}), std::invalid_argument);
}

// A multigraph of n - 1 edges on `core` of the n vertices, one in six of
// them a loop, the others joining two core vertices at random, repeats
// among them; a vertex outside the core has no edge.  Its counts run high,
// and a block vertex whose edges are loops or go before the block has no
// edge inside the block that label 1 would make good.
graph crowded(std::int32_t n, std::int32_t core, rng& r) {
    std::vector<std::int32_t> name(static_cast<std::size_t>(n));
    std::iota(name.begin(), name.end(), 1);
    for (std::int32_t i = n - 1; i > 0; --i) std::swap(name[static_cast<std::size_t>(i)], name[static_cast<std::size_t>(r.below(i + 1))]);
    auto pick = [&] { return name[static_cast<std::size_t>(r.below(core))]; };
    graph e;
    for (std::int32_t i = 1; i < n; ++i) {
        std::int32_t u = pick();
        e.emplace_back(u, r.below(6) == 0 ? u : pick());
    }
    return e;
}

// Multigraphs with loops, repeated edges and vertices without edges, of 10
// to 12 vertices, whose blocks count up to what packed lanes hold and past
// it, in every kind of code against the pruning search.
TEST(WalkCrowded, AgreesWithAPruningSearch) {
    rng r{0xc20d};
    for (std::int32_t n = 10; n <= 12; ++n)
        for (int s = 0; s < (n == 10 ? 20 : n == 11 ? 80 : 6); ++s) {
            graph tree = crowded(n, n - 1 - r.below(2), r);
            auto want = show(pruned(tree, n));
            for (kind c : kinds())
                ASSERT_EQ(show(walk_with(tree, n, choose(tree, n, c), c)), want) << kind_name(c) << "\n" << text(n, tree);
        }
}

// Graphs of eleven and twelve vertices whose fewest bad edges are 1 to 5:
// loops on two to seven vertices, one of which may take label 1, and a
// tree's edges on the rest.  Blocks that can beat the best are scored in
// nibbles below a count above 1 there, and the sets that have a labelling
// below it again in bytes.  (The pruning search slows as the best count
// grows: at twelve vertices, only the fewer loops.)
TEST(WalkAboveZero, LoopedGraphsAgreeWithAPruningSearch) {
    rng r{0xab0e};
    for (std::int32_t n = 11; n <= 12; ++n)
        for (std::int32_t loops = 2; loops <= (n == 11 ? 7 : 3); ++loops) {
            graph tree = shape("random", n, r);
            for (std::int32_t i = 0; i < loops; ++i) {
                std::int32_t v = 1 + r.below(n);
                tree[static_cast<std::size_t>(i)] = {v, v};
            }
            auto want = pruned(tree, n);
            for (kind c : kinds()) {
                // The model's block of eleven, after one vertex or none; and
                // a block of nine after two or three vertices, walked as one
                // group (see below).
                ASSERT_EQ(show(walk_with(tree, n, choose(tree, n, c), c)), show(want)) << kind_name(c) << "\n" << text(n, tree);
                ASSERT_EQ(show(walk_with(tree, n, choose(tree, n, c, 9), c)), show(want)) << kind_name(c) << "\n" << text(n, tree);
            }
        }
}

// From thirteen vertices on, the last two or three vertices before the
// block are walked as one group: the blocks after each ordering of the
// same labels are scored together, and the orderings are taken in the
// walk's order only once all of them are scored.  A tree of thirteen
// vertices with the model's block of eleven after a group of two, and trees
// of twelve, three shapes, with a block of ten after a group of two and one
// of nine after a group of three, in every kind of code, against the
// pruning search.
TEST(WalkInGroups, AgreesWithAPruningSearch) {
    rng r{0x13};
    graph thirteen = shape("random", 13, r);
    auto want = show(pruned(thirteen, 13));
    for (kind c : kinds()) EXPECT_EQ(show(walk_with(thirteen, 13, choose(thirteen, 13, c), c)), want) << kind_name(c) << "\n" << text(13, thirteen);
    for (const char* form : {"random", "star", "multi"}) {
        graph tree = shape(form, 12, r);
        want = show(pruned(tree, 12));
        for (kind c : kinds())
            for (int largest : {10, 9})
                EXPECT_EQ(show(walk_with(tree, 12, choose(tree, 12, c, largest), c)), want)
                    << kind_name(c) << " block of at most " << largest << "\n" << text(12, tree);
    }
}

// The AVX-512 walk runs only on a processor that has it, never emulated:
// qemu does not emulate AVX-512.  Where it runs, the whole table and the
// block walk with the cost model's split and with the largest block, at
// every size from 6 to 12 and on each shape, against plain() up to nine
// vertices and the pruning search; elsewhere the test says why it skips.
// The other tests run it too, as one of the kinds of code here.
TEST(Avx512, AgreesWithPlainAndAPruningSearch) {
    if (!runs(kind::avx512))
        GTEST_SKIP() << "this processor does not run AVX-512 code: it lacks AVX512F, BW, VL or VBMI, or the system does not "
                        "save the 64-byte and mask registers (qemu emulates none of it)";
    rng r{0x512};
    for (std::int32_t n = 6; n <= 12; ++n)
        for (const auto& form : shape_names) {
            graph tree = shape(form, n, r);
            auto want = show(pruned(tree, n));
            if (n <= 9) {
                ASSERT_EQ(show(plain_of(tree, n)), want) << text(n, tree);
                if (tree.size() < static_cast<std::size_t>(n)) {
                    EXPECT_EQ(show(whole_with(tree, n, kind::avx512)), want) << text(n, tree);
                }
            }
            EXPECT_EQ(show(walk_with(tree, n, choose(tree, n, kind::avx512), kind::avx512)), want) << text(n, tree);
            EXPECT_EQ(show(walk_with(tree, n, splits(n).back(), kind::avx512)), want) << text(n, tree);
        }
}

TEST(WalkTwelve, SplitsAgreeWithAPruningSearch) {
    rng r{0x12};
    for (const char* form : {"random", "multi"}) {
        graph tree = shape(form, 12, r);
        auto want = show(pruned(tree, 12));
        EXPECT_EQ(show(search(tree, 12)), want) << text(12, tree);
        EXPECT_EQ(show(baseline(tree, 12)), want) << text(12, tree);
        split other = splits(12).back();  // six broadcast vertices, the block's last six
        for (kind c : kinds())
            EXPECT_EQ(show(walk_with(tree, 12, other, c)), want) << name(other) << " " << kind_name(c) << "\n" << text(12, tree);
    }
}

// The whole table on graphs whose lowest count is high or whose counts
// reach seven and eight, the most its three and four bit planes hold: loops
// on every vertex but one, one edge repeated, loops on one vertex, a vertex
// joined to itself and to all others, fewer edges than a tree has.
struct whole_case {
    const char* name;
    std::int32_t n;
    graph tree;
};

class Whole : public testing::TestWithParam<whole_case> {};

TEST_P(Whole, AgreesWithPlainInEveryKindOfCode) {
    const auto& c = GetParam();
    const graph& tree = c.tree;
    auto want = show(plain_of(tree, c.n));
    EXPECT_EQ(show(search(tree, c.n)), want) << text(c.n, tree);
    for (kind code : kinds()) EXPECT_EQ(show(whole_with(tree, c.n, code)), want) << kind_name(code) << "\n" << text(c.n, tree);
}

graph loops(std::int32_t from, std::int32_t to) {
    graph e;
    for (std::int32_t v = from; v <= to; ++v) e.emplace_back(v, v);
    return e;
}

const whole_case wholes[] = {
    {"nine_loops_on_all_but_vertex_1", 9, loops(2, 9)},
    {"nine_loops_on_all_but_vertex_6", 9, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {7, 7}, {8, 8}, {9, 9}}},
    {"nine_one_edge_eight_times", 9, {{4, 8}, {8, 4}, {4, 8}, {4, 8}, {8, 4}, {4, 8}, {4, 8}, {8, 4}}},
    {"nine_eight_loops_on_vertex_9", 9, {{9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}, {9, 9}}},
    {"nine_two_edges", 9, {{2, 4}, {6, 3}}},
    {"eight_loops_on_all_but_vertex_1", 8, loops(2, 8)},
    {"eight_loops_on_all_but_vertex_8", 8, loops(1, 7)},
    {"seven_loops_on_all_but_vertex_4", 7, {{1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 6}, {7, 7}}},
    {"eight_one_edge_seven_times", 8, {{3, 6}, {6, 3}, {3, 6}, {3, 6}, {6, 3}, {3, 6}, {3, 6}}},
    {"eight_seven_loops_on_vertex_5", 8, {{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}}},
    {"six_star_of_even_labels", 6, {{2, 2}, {2, 1}, {2, 3}, {2, 4}, {2, 5}}},
    // 720 labellings, in rows padded to whole 64-byte vectors: a narrower
    // vector holds nothing but padding, which must not pass for labellings
    // without a bad edge.
    {"six_loops_on_all_but_vertex_1", 6, loops(2, 6)},
    {"seven_one_edge", 7, {{2, 6}}},
    {"five_loops_on_all_but_vertex_3", 5, {{1, 1}, {2, 2}, {4, 4}, {5, 5}}},
    {"two_loop_on_vertex_1", 2, {{1, 1}}},
    {"two_loop_on_vertex_2", 2, {{2, 2}}},
    {"one_vertex", 1, {}},
    {"no_vertex", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Crafted, Whole, testing::ValuesIn(wholes), table::row_name);

// Every bit of the whole table's rows, for every size it takes, against
// std::gcd on the labelling of that rank, and the row of the labellings
// there are: set below n!, clear after.
TEST(WholeTable, EveryRowAgreesWithGcd) {
    for (std::int32_t n = 1; n <= whole_most; ++n) {
        whole_rows t = whole_table(n);
        ASSERT_GE(t.words * 64, static_cast<std::size_t>(std::tgamma(n + 1) + 0.5)) << n;
        std::vector<std::int32_t> lab(static_cast<std::size_t>(n));
        std::iota(lab.begin(), lab.end(), 1);
        const std::uint64_t* valid = t.row + static_cast<std::size_t>(n * (n + 1) / 2) * t.words;
        std::size_t r = 0;
        do {
            auto bit = [&](const std::uint64_t* row) { return row[r / 64] >> (r % 64) & 1; };
            ASSERT_EQ(bit(valid), 1u) << n << " " << r;
            for (std::int32_t b = 0; b < n; ++b)
                for (std::int32_t a = 0; a <= b; ++a) {
                    bool bad = std::gcd(lab[static_cast<std::size_t>(a)], lab[static_cast<std::size_t>(b)]) > 1;
                    ASSERT_EQ(bit(t.row + static_cast<std::size_t>(b * (b + 1) / 2 + a) * t.words), bad ? 1u : 0u)
                        << n << " vertices, rank " << r << ", vertices " << a + 1 << " and " << b + 1;
                }
            ++r;
        } while (std::next_permutation(lab.begin(), lab.end()));
        for (; r < t.words * 64; ++r) ASSERT_EQ(valid[r / 64] >> (r % 64) & 1, 0u) << n << " " << r;
    }
}

TEST(WholeTable, RefusesWhatItCannotHold) {
    graph eight_edges = loops(1, 8);
    EXPECT_THROW(whole_with(eight_edges, 8, kind::base), std::invalid_argument);
    EXPECT_THROW(whole_with({{1, 2}}, 10, kind::base), std::invalid_argument);
    EXPECT_THROW(whole_table(10), std::invalid_argument);
    // More edges than a tree has: the block walk takes them.
    EXPECT_EQ(show(search(eight_edges, 8)), show(plain_of(eight_edges, 8)));
}

// The ladder at its steps: the plain-integer table up to five vertices, the
// whole table from six, the block walk past nine and for a graph of as many
// edges as vertices, plain() past 32; and at eight and nine vertices the
// block walk until before_whole[n] such trees have come, then the table.
TEST(Ladder, EachWalkAtItsSizes) {
    const std::pair<std::int32_t, const char*> steps[] = {
        {0, "small table"}, {1, "small table"}, {5, "small table"}, {6, "whole table"}, {7, "whole table"},
        {10, "block walk"}, {32, "block walk"}, {33, "plain walk"}, {100, "plain walk"}};
    for (auto [n, want] : steps) EXPECT_STREQ(walk_name(n), want) << n << " vertices";
    for (std::int32_t n : {1, 5, 6, 9}) EXPECT_EQ(pick(static_cast<std::size_t>(n), n), rung::block_walk) << n << " vertices";
    EXPECT_THROW(search({{1, 2}}, 33), std::invalid_argument);
    for (std::int32_t n : {8, 9}) {
        graph path;
        for (std::int32_t v = 2; v <= n; ++v) path.push_back({v - 1, v});
        std::string want = show(plain_of(path, n));
        if (!whole_built[n].row) {
            for (int k = seen[n]; k < before_whole[n]; ++k) {
                ASSERT_STREQ(walk_name(n), "block walk") << n << " vertices, tree " << k + 1;
                ASSERT_EQ(show(search(path, n)), want) << n << " vertices, tree " << k + 1;
            }
        }
        EXPECT_STREQ(walk_name(n), "whole table") << n << " vertices";
        EXPECT_EQ(show(search(path, n)), want) << n << " vertices";
        EXPECT_TRUE(whole_built[n].row) << n << " vertices";
    }
}

// The walk this processor must get, as the build or CI read it off the
// processor by other means than the check under test (the kernel's flags, or
// the processor an emulator was told to be).
const char* expected_walk() { return std::getenv("TREELABEL_EXPECT_WALK"); }

TEST(WalkInUse, IsTheFastestCodeAtEverySizeTheWalkTakes) {
    const char* want = expected_walk();
    if (!want || !*want) GTEST_SKIP() << "TREELABEL_EXPECT_WALK does not say which walk this processor must get";
    EXPECT_STREQ(code_name(), want);
    EXPECT_STREQ(kind_name(fastest()), want);
    EXPECT_TRUE(runs(kind::base));
    EXPECT_EQ(runs(kind::avx512), std::string(want) == "avx512");
    EXPECT_EQ(runs(kind::avx2), std::string(want) == "avx2" || std::string(want) == "avx512");
}

// Past 16 vertices no whole walk finishes in a test, so the walk runs below a
// prefix and a brute force here scores every ordering of the free labels on
// the other vertices, in lexicographic order, with common factors found by
// std::gcd; the first at the lowest count is kept.
std::vector<std::int32_t> brute_below(const graph& tree, std::int32_t n, std::vector<std::int32_t> lab) {
    bool share[most + 1][most + 1];
    for (int a = 1; a <= most; ++a)
        for (int b = 1; b <= most; ++b) share[a][b] = std::gcd(a, b) > 1;
    auto m = static_cast<std::int32_t>(lab.size());
    for (std::int32_t l = 1; l <= n; ++l)
        if (std::find(lab.begin(), lab.begin() + m, l) == lab.begin() + m) lab.push_back(l);
    // Edges inside the prefix count the same in every ordering.
    std::vector<std::pair<std::size_t, std::size_t>> live;
    for (auto [u, v] : tree)
        if (u > m || v > m) live.emplace_back(u - 1, v - 1);
    std::vector<std::int32_t> best;
    int low = n + 1;
    do {
        int c = 0;
        for (auto [a, b] : live) c += share[lab[a]][lab[b]];
        if (c < low) low = c, best = lab;
    } while (std::next_permutation(lab.begin() + m, lab.end()));
    return best;
}

// A prefix for the first n - free vertices: the lowest labels in shuffled
// order, which leaves the highest ones free, or labels drawn at random.
std::vector<std::int32_t> random_prefix(std::int32_t n, std::int32_t free, bool lowest, rng& r) {
    std::vector<std::int32_t> all(static_cast<std::size_t>(n));
    std::iota(all.begin(), all.end(), 1);
    for (std::int32_t i = 0; i < n - free; ++i) {
        std::int32_t j = lowest ? i + r.below(n - free - i) : i + r.below(n - i);
        std::swap(all[static_cast<std::size_t>(i)], all[static_cast<std::size_t>(j)]);
    }
    all.resize(static_cast<std::size_t>(n - free));
    return all;
}

struct below_case {
    const char* name;
    std::int32_t n;
    const char* shape;
    std::uint64_t seed;
    split s;      // a forced split, or x = -1 for the one the cost model takes in each kind of code
    bool lowest;  // see random_prefix()
    std::int32_t free = 10;  // vertices the prefix leaves free
};

class Below : public testing::TestWithParam<below_case> {};

// Ten free vertices: the cost model's block of ten is all there is below
// the prefix; a smaller forced block leaves the walk a few vertices to place
// above it.  Eleven free: its usual block of eleven, against the pruning
// search, which is quicker than brute force there.
TEST_P(Below, AgreesWithBruteForceOverTheFreeLabels) {
    const auto& c = GetParam();
    rng r{c.seed};
    graph tree = shape(c.shape, c.n, r);
    auto prefix = random_prefix(c.n, c.free, c.lowest, r);
    auto want = show(c.free > 10 ? pruned(tree, c.n, prefix) : brute_below(tree, c.n, prefix));
    for (kind code : kinds()) {
        split s = c.s.x < 0 ? choose(tree, c.n, code, c.free) : c.s;
        EXPECT_EQ(show(walk_below(tree, c.n, s, code, prefix)), want) << name(s) << " " << kind_name(code) << "\n"
                                                                     << show(prefix) << "\n" << text(c.n, tree);
    }
}

constexpr split model{-1, 0};

const below_case belows[] = {
    {"n17_random_highest_labels_free", 17, "random", 17, model, true},
    {"n17_path_random_prefix", 17, "path", 1717, model, false},
    {"n18_caterpillar_highest_labels_free", 18, "caterpillar", 18, model, true},
    {"n19_star_random_prefix", 19, "star", 19, model, false},
    {"n20_multi_highest_labels_free", 20, "multi", 20, model, true},
    {"n20_random_two_broadcast_random_prefix", 20, "random", 2020, {2, 0x41}, false},
    {"n24_random_no_broadcast_part_highest_labels_free", 24, "random", 24, {0, 0}, true},
    {"n27_caterpillar_three_broadcast_highest_labels_free", 27, "caterpillar", 27, {3, 0x07}, true},
    {"n31_multi_random_prefix", 31, "multi", 31, model, false},
    {"n32_random_highest_labels_free", 32, "random", 32, model, true},
    {"n32_path_five_broadcast_random_prefix", 32, "path", 3232, {5, 0x3e0}, false},
    {"n17_random_eleven_free_highest_labels_free", 17, "random", 1711, model, true, 11},
    {"n23_star_eleven_free_random_prefix", 23, "star", 2311, model, false, 11},
    {"n32_multi_eleven_free_random_prefix", 32, "multi", 3211, model, false, 11},
    {"n29_caterpillar_six_broadcast_random_prefix", 29, "caterpillar", 2911, {6, 0x7e0}, false, 11},
};

INSTANTIATE_TEST_SUITE_P(PastSixteen, Below, testing::ValuesIn(belows), table::row_name);

// Every size from 17 to 32, each a tree of another shape with a random split
// of up to nine block vertices and a random prefix that leaves nine free.
TEST(WalkBelow, EverySizePastSixteenWithARandomSplit) {
    rng r{0x1732};
    for (std::int32_t n = 17; n <= most; ++n) {
        graph tree = shape(shape_names[static_cast<std::size_t>(n) % shape_names.size()], n, r);
        std::vector<split> some;
        for (split s : splits(n))
            if (s.x <= 4) some.push_back(s);
        split s = some[static_cast<std::size_t>(r.below(static_cast<std::int32_t>(some.size())))];
        auto prefix = random_prefix(n, 9, false, r);
        auto want = show(brute_below(tree, n, prefix));
        for (kind code : kinds())
            EXPECT_EQ(show(walk_below(tree, n, s, code, prefix)), want) << name(s) << " " << kind_name(code) << "\n"
                                                                       << show(prefix) << "\n" << text(n, tree);
    }
}

TEST(WalkBelow, RefusesAPrefixIntoTheBlockOrARepeatedLabel) {
    rng r{5};
    graph tree = shape("random", 20, r);
    split s{5, 0x1f};  // a block of ten: the prefix may hold ten vertices
    std::vector<std::int32_t> ten = {3, 1, 4, 15, 9, 2, 6, 5, 18, 20}, eleven = ten;
    eleven.push_back(7);
    EXPECT_NO_THROW(walk_below(tree, 20, s, kind::base, ten));
    EXPECT_THROW(walk_below(tree, 20, s, kind::base, eleven), std::invalid_argument);
    ten.back() = 3;
    EXPECT_THROW(walk_below(tree, 20, s, kind::base, ten), std::invalid_argument);
}

// The block scorer on its own.  A case sets up a walk of n vertices with
// split s, replaces the count rows of the block's vertices by crafted ones
// and scores one block, whose labels are `free`, after the prefix `prefix`.
struct block_case {
    const char* name;
    std::int32_t n;
    split s;
    graph tree;
    std::uint32_t free;  // the block's labels, 0-based
    int rows;            // which crafted rows, see craft()
};

// Fills the block's count rows: 0 all zero, so that every labelling of the
// block ties; 1 small pseudo-random counts; 2 rows that favour high labels;
// 3 all zero but 1 on the block's first vertex, so that no labelling is at
// 0; 4 all zero but 17 on its seventh vertex for every label but the
// largest, so that counts at 0 and past 16 meet in one block; 5 all zero but
// 8 on its first vertex for every label but the largest; 6 the same row on
// every block vertex, 1 for every other label, which every labelling of the
// block adds alike; 7 0 to 3 by label and vertex, so that each part of a
// count, the lane part's and the broadcast part's, passes every small bound
// in some labellings and stays below it in others.
void craft(walk& w, int rows) {
    std::uint64_t z = 0x9e3779b97f4a7c15;
    for (int v = w.tail; v < w.n; ++v)
        for (int l = 0; l < most; ++l) {
            z = z * 6364136223846793005 + 1442695040888963407;
            int c = rows == 1 ? (z >> 60) % 3 : rows == 2 ? (l < 8) + (v + l) % 2 : 0;
            if (rows == 3 && v == w.tail) c = 1;
            if (rows == 4 && v == w.tail + 6) c = l == w.n - 1 ? 0 : 17;
            if (rows == 5 && v == w.tail) c = l == w.n - 1 ? 0 : 8;
            if (rows == 6) c = l % 2;
            if (rows == 7) c = (l + v) % 4;
            w.cnt[v][l] = static_cast<std::uint8_t>(c);
        }
}

// The block's first labelling at its lowest count, by a search over its
// orderings in lexicographic order, the rows the crafted ones, the edges
// inside the block scored here, common factors found by std::gcd.  A
// depth-first search gives the block's vertices their labels in order, each
// taking the labels left in increasing order, adds each vertex's row and
// its edges to the vertices before it as it goes, and drops an ordering's
// start once its count reaches the lowest found: no count goes down, and of
// two labellings at one count the first found comes first.
struct block_counts {
    int low = 256;         // the block's lowest count
    std::vector<int> first;  // the block's labels of its first labelling at it

    block_counts(const walk& w, const graph& tree, std::uint32_t free) {
        for (int a = 0; a < most; ++a)
            for (int b = 0; b < most; ++b) share[a][b] = std::gcd(a + 1, b + 1) > 1;
        for (int l = 0; l < most; ++l)
            if (free >> l & 1) labels.push_back(l);
        back.resize(static_cast<std::size_t>(w.k));
        for (auto [u, v] : tree) {
            int a = std::min(u, v) - 1 - w.tail, b = std::max(u, v) - 1 - w.tail;
            if (a >= 0 && a != b) back[static_cast<std::size_t>(b)].push_back(a);
        }
        for (int i = 0; i < w.k; ++i) rows.emplace_back(w.cnt[w.tail + i], w.cnt[w.tail + i] + most);
        lab.resize(static_cast<std::size_t>(w.k));
        used.resize(labels.size());
        go(0, 0);
    }

    // The count (base plus the block's) and labels of the first labelling
    // strictly below `bad`, or `bad` and none.
    std::pair<int, std::vector<int>> below(int base, int bad) const {
        if (base + low < bad) return {base + low, first};
        return {bad, {}};
    }

private:
    bool share[most][most];
    std::vector<int> labels, lab;
    std::vector<bool> used;
    std::vector<std::vector<int>> back, rows;

    void go(std::size_t i, int count) {
        if (count >= low) return;
        if (i == lab.size()) {
            low = count;
            first = lab;
            return;
        }
        for (std::size_t j = 0; j < labels.size(); ++j) {
            if (used[j]) continue;
            int l = labels[j], c = count + rows[i][static_cast<std::size_t>(l)];
            for (int a : back[i]) c += share[lab[static_cast<std::size_t>(a)]][l];
            lab[i] = l;
            used[j] = true;
            go(i + 1, c);
            used[j] = false;
        }
    }
};

class Block : public testing::TestWithParam<block_case> {
protected:
    // Scores the block after `prefix` as the walk would, in code of code
    // `kind`, and checks count and labelling against the search here.
    void check(walk& w, const std::vector<int>& prefix, int base, kind code) {
        const auto& c = GetParam();
        for (std::size_t i = 0; i < prefix.size(); ++i) w.lab[i] = static_cast<std::uint8_t>(prefix[i]);
        std::vector<std::uint8_t> before(w.ans, w.ans + w.n);
        auto [want, lab] = counts(w).below(base, w.bad);
        block_with(w, c.free, base, code);
        ASSERT_EQ(w.bad, want) << kind_name(code);
        std::vector<std::uint8_t> got(w.ans, w.ans + w.n), expect = before;
        if (!lab.empty()) {
            for (std::size_t i = 0; i < prefix.size(); ++i) expect[i] = static_cast<std::uint8_t>(prefix[i]);
            for (int i = 0; i < w.k; ++i) expect[w.tail + i] = static_cast<std::uint8_t>(lab[i]);
        }
        ASSERT_EQ(got, expect) << kind_name(code);
    }

    void set_up(walk& w) {
        const auto& c = GetParam();
        start(w, c.tree, c.n, c.s);
        ASSERT_EQ(__builtin_popcount(c.s.q), c.s.x) << "a broadcast part of x vertices";
        ASSERT_EQ(__builtin_popcount(c.free), w.k) << "one label per block vertex";
        craft(w, c.rows);
        std::memset(w.ans, 0, sizeof w.ans);
    }

    // The block's lowest count and first labelling at it, by the search
    // here, once per case.
    const block_counts& counts(const walk& w) {
        static std::map<std::string, block_counts> known;
        const auto& c = GetParam();
        auto at = known.find(c.name);
        if (at == known.end()) at = known.emplace(c.name, block_counts(w, c.tree, c.free)).first;
        return at->second;
    }

    // The labels 0..n-1 not in the block, in increasing order: a prefix.
    std::vector<int> prefix(std::uint32_t free) {
        std::vector<int> p;
        for (int l = 0; l < GetParam().n; ++l)
            if (!(free >> l & 1)) p.push_back(l);
        return p;
    }
};

TEST_P(Block, FindsTheFirstLowestLabelling) {
    for (kind code : kinds()) {
        walk w;
        ASSERT_NO_FATAL_FAILURE(set_up(w));
        check(w, prefix(GetParam().free), 2, code);
    }
}

// The same block after a second prefix ties with the first: the first
// stays.  Then one that beats it by exactly one count replaces it.
TEST_P(Block, TieAcrossBlocksKeepsTheFirstAndOneLessReplacesIt) {
    for (kind code : kinds()) {
        walk w;
        ASSERT_NO_FATAL_FAILURE(set_up(w));
        auto p = prefix(GetParam().free);
        check(w, p, 2, code);
        int low = w.bad;
        std::vector<std::uint8_t> first(w.ans, w.ans + w.n);
        std::reverse(p.begin(), p.end());
        check(w, p, 2, code);
        ASSERT_EQ(w.bad, low);
        ASSERT_EQ(std::vector<std::uint8_t>(w.ans, w.ans + w.n), first);
        check(w, p, 1, code);
        EXPECT_EQ(w.bad, low - 1);
    }
}

// The best so far just above each small count, so that the sets are scored
// only for their labellings below t = 1 to 7, two counts to a byte with each
// part saturated at t, and in bytes from t = 8: the block's best below the
// bound, or nothing, as the search here has it, at every bound.
TEST_P(Block, SeeksOnlyCountsBelowEveryBound) {
    for (kind code : kinds())
        for (int beat = 1; beat <= 9; ++beat) {
            SCOPED_TRACE("best so far " + std::to_string(beat) + " above the prefix's count");
            walk w;
            ASSERT_NO_FATAL_FAILURE(set_up(w));
            w.bad = 2 + beat;
            ASSERT_NO_FATAL_FAILURE(check(w, prefix(GetParam().free), 2, code));
        }
}

// A block whose lowest count equals the best so far changes nothing; one
// count higher for the best and the block replaces it.
TEST_P(Block, BeatsTheBestOnlyWhenStrictlyLower) {
    for (kind code : kinds()) {
        walk w;
        ASSERT_NO_FATAL_FAILURE(set_up(w));
        auto p = prefix(GetParam().free);
        int low = counts(w).below(2, 100).first;
        w.bad = low;
        check(w, p, 2, code);
        EXPECT_EQ(w.bad, low);
        w.bad = low + 1;
        check(w, p, 2, code);
        EXPECT_EQ(w.bad, low);
    }
}

// A tree of 16 vertices whose last ten carry edges of every code a split
// can make: inside either part and across.
std::vector<std::pair<std::int32_t, std::int32_t>> sixteen() {
    return {{1, 2},  {2, 3},  {3, 4},   {4, 5},   {5, 6},   {6, 7},   {7, 8},  {8, 9},
            {9, 10}, {7, 11}, {11, 12}, {12, 13}, {13, 14}, {11, 15}, {15, 16}};
}

// Edges only before the block, so that its count is the rows alone.
graph star(std::int32_t n) {
    graph e;
    for (std::int32_t v = 2; v <= n; ++v) e.emplace_back(1, v);
    return e;
}

// sixteen()'s block as the last ten of 32 vertices, after a path: labels up
// to 32 in a block with edges of every code.
graph thirty_two() {
    graph e;
    for (std::int32_t v = 1; v <= 16; ++v) e.emplace_back(v, v + 1);
    for (auto [u, v] : sixteen()) e.emplace_back(u + 16, v + 16);
    return e;
}

// A block of ten after a path of n - 10 vertices, whose last five hang from
// the first five by one edge: with those five broadcast, one broadcast
// vertex has crossing edges, the split of most trees of ten vertices or
// more.  Edges inside both parts.
graph hanging(std::int32_t n) {
    std::int32_t t = n - 10;  // the block's first vertex is t + 1
    graph e;
    for (std::int32_t v = 1; v <= t; ++v) e.emplace_back(v, v + 1);
    for (auto [u, v] : graph{{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {6, 9}, {9, 10}}) e.emplace_back(u + t, v + t);
    return e;
}

// A block of eleven after a path of n - 11 vertices, its first five a path,
// the lane part of the split {6, 0x7e0}, its last six hanging from the
// fifth: one broadcast vertex with crossing edges, the usual split from
// eleven vertices on.  Edges inside both parts.
graph hanging6(std::int32_t n) {
    std::int32_t t = n - 11;  // the block's first vertex is t + 1
    graph e;
    for (std::int32_t v = 1; v <= t; ++v) e.emplace_back(v, v + 1);
    for (auto [u, v] : graph{{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {6, 10}, {10, 11}})
        e.emplace_back(u + t, v + t);
    return e;
}

// The same parts with no crossing edge: each a path, the block's first
// vertex joined to the path before it.
graph apart6(std::int32_t n) {
    std::int32_t t = n - 11;
    graph e;
    for (std::int32_t v = 1; v <= t; ++v) e.emplace_back(v, v + 1);
    for (auto [u, v] : graph{{1, 2}, {2, 3}, {3, 4}, {4, 5}, {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 11}}) e.emplace_back(u + t, v + t);
    return e;
}

// The block's first vertex joined to each of its last six and nothing else
// inside: with those six broadcast, each has a crossing edge, and the fold
// is six deep, one ordering at each of its nodes.
graph fan6(std::int32_t n) {
    std::int32_t t = n - 11;
    graph e;
    for (std::int32_t v = 1; v <= t; ++v) e.emplace_back(v, v + 1);
    for (std::int32_t v = 6; v <= 11; ++v) e.emplace_back(t + 1, t + v);
    return e;
}

// The tree with a loop on vertex v.
graph looped(graph e, std::int32_t v) {
    e.emplace_back(v, v);
    return e;
}

const block_case blocks[] = {
    // Labels 7..16: a shuffle index of 16 must not wrap to label 1.
    {"sixteen_labels_up_to_16", 16, {5, 0x2a5}, sixteen(), 0xffc0, 1},
    {"sixteen_favouring_high_labels", 16, {4, 0x0f0}, sixteen(), 0xff80, 2},
    {"sixteen_four_broadcast", 16, {4, 0x10e}, sixteen(), 0xff80, 1},
    {"labels_spread_out", 16, {4, 0x03c}, sixteen(), 0xaa97, 1},
    // Every labelling of the block ties: the first, ascending, must win.
    {"tie_everywhere_inside", 16, {5, 0x155}, star(16), 0xffc0, 0},
    {"tie_inside_favouring_high_labels", 16, {3, 0x23}, star(16), 0xff00, 2},
    {"no_broadcast_part", 16, {0, 0}, sixteen(), 0xf800, 1},
    {"whole_tree_is_the_block", 7, {2, 0x41}, {{1, 2}, {2, 3}, {3, 4}, {1, 5}, {5, 6}, {5, 7}}, 0x7f, 1},
    // Labels past 16, which one 16-byte lookup does not reach, and 32, the
    // last a key's five bits hold.
    {"labels_23_to_32", 32, {5, 0x2a5}, thirty_two(), 0xffc00000, 1},
    {"labels_17_to_25_favouring_high_labels", 32, {4, 0x0f0}, thirty_two(), 0x01ff0000, 2},
    {"labels_either_side_of_16_three_broadcast", 32, {3, 0x91}, thirty_two(), 0x0007f800, 1},
    {"labels_spread_up_to_32", 32, {4, 0x03c}, thirty_two(), 0x80c4a230, 1},
    {"labels_up_to_32_favouring_high_labels_two_broadcast", 32, {2, 0x60}, thirty_two(), 0xc0218041, 2},
    {"tie_everywhere_labels_up_to_32", 32, {5, 0x155}, star(32), 0xffc00000, 0},
    {"no_broadcast_part_labels_28_to_32", 32, {0, 0}, thirty_two(), 0xf8000000, 1},
    {"no_broadcast_part_labels_spread_up_to_32", 32, {0, 0}, thirty_two(), 0x80218040, 2},
    {"no_broadcast_part_labels_13_to_17", 32, {0, 0}, thirty_two(), 0x0001f000, 2},
    {"no_broadcast_part_labels_17_to_21", 32, {0, 0}, thirty_two(), 0x001f0000, 2},
    // A loop counts in its vertex's row only.  The lowest two labels of the
    // part with the loop share a factor, so a loop taken for a pair would
    // show: 2 and 4 without a broadcast part, even labels only with one.
    {"loop_in_a_block_without_broadcast_part", 7, {0, 0}, looped({{1, 2}, {2, 3}, {3, 4}, {4, 5}, {4, 6}, {6, 7}}, 5),
     0x7a, 1},
    {"loop_in_the_broadcast_part", 32, {5, 0x0f8}, looped(thirty_two(), 29), 0xaaaaa, 1},
    {"loop_in_the_lane_part", 32, {5, 0x0f8}, looped(thirty_two(), 24), 0xaaaaa, 1},
    // One broadcast vertex with crossing edges and counts that fit in five
    // bits: once a set has a labelling at 0, or when nothing above 0 beats
    // the best, the sets are scored three labellings to a 16-bit lane, or,
    // where no count can pass 8, two to a byte.  All rows zero, so that
    // many labellings are at 0, with the labels in a row, or spread with
    // label 1 among them, which keeps every count below 9; small counts;
    // none at 0, the lowest 1, with label 1 too; counts at 0 and past 16,
    // which the lanes must not take; the largest tree they take; counts
    // from 1 to 9, with every edge bad, which nibbles must not take, and
    // from 1 to 17, which 16-bit lanes must not.
    {"one_crossing_vertex_ties_at_zero", 16, {5, 0x3e0}, hanging(16), 0xffc0, 0},
    {"one_crossing_vertex_labels_spread_ties_at_zero", 16, {5, 0x3e0}, hanging(16), 0xb5ad, 0},
    {"one_crossing_vertex", 16, {5, 0x3e0}, hanging(16), 0xffc0, 1},
    {"one_crossing_vertex_lowest_1", 16, {5, 0x3e0}, hanging(16), 0xffc0, 3},
    {"one_crossing_vertex_label_1_lowest_1", 16, {5, 0x3e0}, hanging(16), 0x22ff, 0},
    {"one_crossing_vertex_counts_at_0_and_past_16", 16, {5, 0x3e0}, hanging(16), 0xffc0, 4},
    {"one_crossing_vertex_seventeen_ties_at_zero", 17, {5, 0x3e0}, hanging(17), 0x1ff80, 0},
    {"one_crossing_vertex_counts_from_1_to_9", 16, {5, 0x3e0}, hanging(16), 0xc3be, 0},
    {"one_crossing_vertex_counts_from_1_to_17", 16, {5, 0x3e0}, hanging(16), 0xc3be, 5},
    {"one_crossing_vertex_parts_past_every_bound", 16, {5, 0x3e0}, hanging(16), 0xffc0, 7},
    // Six broadcast vertices, 720 orderings of them a set: one of them with
    // crossing edges, with small counts, with parts past every bound, with
    // no labelling at 0 and some at 1, with a row every labelling adds
    // alike, with labels up to 32; none with crossing edges, every
    // labelling at 0 or parts past every bound, label 1 among the block's;
    // all six with crossing edges, a fold of six levels.
    {"six_broadcast_one_crossing_vertex", 17, {6, 0x7e0}, hanging6(17), 0x1ffc0, 1},
    {"six_broadcast_one_crossing_vertex_parts_past_every_bound", 17, {6, 0x7e0}, hanging6(17), 0x1ffc0, 7},
    {"six_broadcast_one_crossing_vertex_lowest_1", 17, {6, 0x7e0}, hanging6(17), 0x1ffc0, 3},
    {"six_broadcast_one_crossing_vertex_rows_all_alike", 17, {6, 0x7e0}, hanging6(17), 0x1ffc0, 6},
    {"six_broadcast_one_crossing_vertex_labels_up_to_32", 32, {6, 0x7e0}, hanging6(32), 0xffe00000, 1},
    {"six_broadcast_no_crossing_edge_ties_at_zero", 17, {6, 0x7e0}, apart6(17), 0x1ffc0, 0},
    {"six_broadcast_no_crossing_edge_parts_past_every_bound", 17, {6, 0x7e0}, apart6(17), 0x12dbd, 7},
    {"six_broadcast_fold_six_deep", 17, {6, 0x7e0}, fan6(17), 0x1ffc0, 1},
};

INSTANTIATE_TEST_SUITE_P(Crafted, Block, testing::ValuesIn(blocks), table::row_name);

// The blocks at the edges of the packed passes, which take the usual split
// of a tree of ten vertices or more: five broadcast vertices, the first of
// them with edges into the lane part.  Each is a block of the last ten of n
// vertices, after a path; the broadcast part is the block's last five.  Its
// crafted rows come from `row(v, l)`, for block vertex v (from 0) and label
// l (from 0).
struct packed_block {
    std::int32_t n;
    graph tree;
    std::uint32_t free;  // the block's labels, 0-based
};

constexpr split last_five{5, 0x3e0};

// The path 1 .. n - 10 and, in the block, the edges `inner` (block
// vertices from 1); each other block vertex is joined to vertex 1.
packed_block block_of(std::int32_t n, const graph& inner, std::uint32_t free) {
    std::int32_t t = n - 10;
    graph e;
    for (std::int32_t v = 1; v < t; ++v) e.emplace_back(v, v + 1);
    std::vector<bool> joined(11);
    for (auto [u, v] : inner) {
        e.emplace_back(u + t, v + t);
        joined[static_cast<std::size_t>(u)] = joined[static_cast<std::size_t>(v)] = true;
    }
    for (std::int32_t v = 1; v <= 10; ++v)
        if (!joined[static_cast<std::size_t>(v)]) e.emplace_back(1, v + t);
    return {n, e, free};
}

// The first labelling of the block, in lexicographic order, with the fewest
// bad edges below `bad`: its count (`bad` when none is below) and the
// block's labels (empty when none), by a depth-first search over the
// block's orderings that drops a prefix once its own count, and the least
// that the rows of the vertices after it can add, reach the best found.
// The rows are the walk's, the edges inside the block counted here with
// std::gcd.
std::pair<int, std::vector<int>> first_below(const walk& w, const graph& tree, std::uint32_t free, int base, int bad) {
    std::vector<int> lab, best;
    for (int l = 0; l < most; ++l)
        if (free >> l & 1) lab.push_back(l);
    auto k = static_cast<std::size_t>(w.k);
    std::vector<std::vector<int>> back(k);  // back[b]: ends a < b inside the block
    for (auto [u, v] : tree) {
        int a = std::min(u, v) - 1 - w.tail, b = std::max(u, v) - 1 - w.tail;
        if (a >= 0 && a != b) back[static_cast<std::size_t>(b)].push_back(a);
    }
    std::vector<int> least(k + 1);  // least[i]: the least the rows of block vertices i.. add
    for (std::size_t i = k; i-- > 0;) {
        int m = 255;
        for (int l : lab) m = std::min<int>(m, w.cnt[w.tail + static_cast<int>(i)][l]);
        least[i] = least[i + 1] + m;
    }
    std::vector<int> at(k);
    std::vector<bool> used(lab.size());
    std::function<void(std::size_t, int)> go = [&](std::size_t i, int count) {
        if (count + least[i] >= bad) return;
        if (i == k) {
            bad = count;
            best = at;
            return;
        }
        for (std::size_t j = 0; j < lab.size(); ++j) {
            if (used[j]) continue;
            int l = lab[j], c = count + w.cnt[w.tail + static_cast<int>(i)][l];
            for (int a : back[i]) c += std::gcd(l + 1, at[static_cast<std::size_t>(a)] + 1) > 1;
            at[i] = l;
            used[j] = true;
            go(i + 1, c);
            used[j] = false;
        }
    };
    go(0, base);
    return {bad, best};
}

// Scores block `b` with rows from `row` in each kind of code, with the best
// so far `bad`, and checks the count and the labelling against first_below();
// `what` names the case in a failure.
void check_packed(const packed_block& b, const std::function<int(int, int)>& row, int bad, const std::string& what) {
    const int base = 2;
    auto set_up = [&](walk& w) {
        start(w, b.tree, b.n, last_five);
        for (int v = 0; v < w.k; ++v)
            for (int l = 0; l < most; ++l) w.cnt[w.tail + v][l] = static_cast<std::uint8_t>(row(v, l));
        for (int d = 0; d < w.tail; ++d) w.lab[d] = static_cast<std::uint8_t>(d);  // any prefix: only w.ans shows it
        std::memset(w.ans, 0, sizeof w.ans);
        w.bad = bad;
    };
    walk crafted;
    set_up(crafted);
    ASSERT_EQ(crafted.x, 5);
    ASSERT_EQ(crafted.depth, 1) << "one broadcast vertex with crossing edges";
    auto [want, lab] = first_below(crafted, b.tree, b.free, base, bad);
    if (lab.empty()) lab.assign(10, 0);
    for (kind code : kinds()) {
        walk w;
        set_up(w);
        block_with(w, b.free, base, code);
        ASSERT_EQ(w.bad, want) << what << ", " << kind_name(code);
        ASSERT_EQ(std::vector<int>(w.ans + w.tail, w.ans + w.n), lab) << what << ", " << kind_name(code);
    }
}

// Labels from 0 as the answers show them, from 1.
std::string labels_of(const std::vector<int>& v) {
    std::string s;
    for (int l : v) s += std::to_string(l + 1) + " ";
    return s;
}

// The even labels 2 to 20 as the bits of their 0-based labels, or, where
// `one`, label 1 and the even labels 4 to 20.
std::uint32_t even_labels(bool one) {
    std::uint32_t m = 0;
    for (int l = 2; l <= 20; l += 2) m |= UINT32_C(1) << (l - 1);
    return one ? (m & (m - 1)) | 1 : m;
}

// Where only count 0 matters (the best so far one above the block's prefix),
// the block's sets are scored two labellings to a byte or three to a
// 16-bit lane, each lane of each set anded over the orderings of the
// broadcast part, a node of 24 at a time for each label of its first
// vertex.  Here the only labellings at 0 have the broadcast part's labels
// in one ordering: every row is 0, but a broadcast vertex's is `high` except
// at its label in that ordering; each of the 120 orderings of those five
// labels in turn, so that they fall in every node, at its first and its last
// ordering, pair and triple.  `high` 1 keeps every count within a nibble, 3
// within a field, but not a nibble.
TEST(PackedBlock, OnlyZerosInAnyOneBroadcastOrdering) {
    packed_block b = block_of(16, {{1, 6}}, 0xffc0);  // labels 7 to 16; one crossing edge
    std::vector<int> mine = {6, 8, 10, 12, 14};       // the broadcast part's labels at 0: 7, 9, 11, 13, 15
    for (int high : {1, 3}) {
        std::vector<int> order = mine;
        do {
            auto row = [&](int v, int l) { return v < 5 || l == order[static_cast<std::size_t>(v - 5)] ? 0 : high; };
            std::string what = "high " + std::to_string(high) + ", broadcast labels " + labels_of(order);
            ASSERT_NO_FATAL_FAILURE(check_packed(b, row, 2 + 1, what));
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// A block's labellings all count 1 or more, and some of them count exactly
// the first count that a packing cannot hold, 9 for nibbles or 17 for
// fields; where only count 0 matters, a packing that took such a block
// would find a false 0.  A bound on a block's counts is made of its parts:
// the edges inside it, less those that label 1 makes good, and the largest
// entry of each row.  Here the row of one block vertex v is `rest` for every
// label but the p-th of the block, where it is `top`, for every v and p, so
// that the largest entry of a row stands at each label, the first and the
// last too; in blocks whose edges are one crossing edge, and blocks with
// edges at every vertex; with label 1 and without.
TEST(PackedBlock, NoFalseZeroWherePackedCountsWouldOverflow) {
    struct family {
        const char* name;
        packed_block b;
        int rest;
        std::vector<int> tops;  // each gives the largest count: 9, and 17
    };
    const graph crossing = {{1, 6}}, tree = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {6, 9}, {9, 10}};
    // With label 1 and nine even ones, or ten even ones, every edge whose ends
    // do not carry label 1 is bad.
    const family families[] = {
        {"one crossing edge, label 1 and even labels", block_of(20, crossing, even_labels(true)), 1, {8, 16}},
        {"one crossing edge, even labels", block_of(20, crossing, even_labels(false)), 1, {8, 16}},
        {"a tree inside, label 1 and even labels", block_of(20, tree, even_labels(true)), 1, {1, 9}},
        {"a tree inside, even labels", block_of(20, tree, even_labels(false)), 0, {0, 8}},
    };
    for (const auto& f : families)
        for (int top : f.tops)
            for (int v = 0; v < 10; ++v)
                for (int p = 0; p < 10; ++p) {
                    std::vector<int> lab;
                    for (int l = 0; l < most; ++l)
                        if (f.b.free >> l & 1) lab.push_back(l);
                    auto row = [&](int u, int l) { return u != v ? 0 : l == lab[static_cast<std::size_t>(p)] ? top : f.rest; };
                    std::string what = std::string(f.name) + ", top " + std::to_string(top) + " at label " +
                                       std::to_string(lab[static_cast<std::size_t>(p)] + 1) + " of block vertex " + std::to_string(v);
                    ASSERT_NO_FATAL_FAILURE(check_packed(f.b, row, 2 + 1, what));
                }
}

// The choice of packing at its bounds: nibbles while only counts below 7
// or less can matter, where 8 would overflow a nibble; bytes from 8 on; and
// a block that cannot win still compared, below 1.  Whichever bound is the
// lower, the best so far's (`beat`) or one past the block's lowest so far
// (`low`), decides.
TEST(Packing, NibblesUpToTheBoundANibbleHolds) {
    struct bound {
        int beat, low, t;  // t: the nibbles' bound, 0 for bytes
    };
    const bound bounds[] = {
        {7, no_count, 7}, {8, no_count, 0}, {9, no_count, 0},  {40, no_count, 0}, {1, no_count, 1},
        {0, no_count, 1}, {-5, no_count, 1}, {40, 6, 7},       {40, 7, 0},        {40, 0, 1},
        {8, 6, 7},        {7, 7, 7},         {3, 1, 2},        {2, 5, 2},         {0, 0, 1},
    };
    for (auto [beat, low, t] : bounds)
        EXPECT_EQ(packing_of(beat, low).t, t) << "beat " << beat << ", lowest so far " << low;
    // Every t nibbles are chosen for keeps every labelling's nibble within
    // four bits, its top bit clear exactly where lane + broadcast < t, for
    // parts that count past t too; at 8 a nibble would overflow.
    for (int beat = 1; packing_of(beat, no_count).t != 0; ++beat) {
        int t = packing_of(beat, no_count).t;
        for (int lane = 0; lane <= 2 * t; ++lane)
            for (int broadcast = 0; broadcast <= 2 * t; ++broadcast) {
                int held = nibble_of(t, lane, broadcast);
                ASSERT_GE(held, 0);
                ASSERT_LT(held, 16) << "t " << t << ", lane " << lane << ", broadcast " << broadcast;
                ASSERT_EQ((held & 8) == 0, lane + broadcast < t) << "t " << t << ", lane " << lane << ", broadcast " << broadcast;
            }
    }
    EXPECT_GE(nibble_of(8, 8, 8), 16);
}

// A row that adds something for one label only, at each label of the block
// in turn, the last ones too, on each block vertex in turn: where only
// count 0 matters, and where the lowest count does.
TEST(PackedBlock, RowWithOneEntryAtAnyLabel) {
    packed_block b = block_of(16, {{1, 6}}, 0xffc0);
    std::vector<int> lab;
    for (int l = 0; l < most; ++l)
        if (b.free >> l & 1) lab.push_back(l);
    for (int bad : {2 + 1, 16})
        for (int v = 0; v < 10; ++v)
            for (int p = 0; p < 10; ++p) {
                auto row = [&](int u, int l) { return u == v && l == lab[static_cast<std::size_t>(p)] ? 1 : 0; };
                std::string what = "1 at label " + std::to_string(lab[static_cast<std::size_t>(p)] + 1) + " of block vertex " +
                                   std::to_string(v) + ", best so far " + std::to_string(bad);
                ASSERT_NO_FATAL_FAILURE(check_packed(b, row, bad, what));
            }
}

// What a split makes of the edges inside the block, counted here: edges
// inside the lane part, inside the broadcast part, and between the two, and
// the broadcast vertices with edges of that code.  Each costs work for every
// set of labels, so a split with no more of any of them and fewer of one is
// the cheaper one, whatever an instruction costs.
struct split_work {
    int pairs = 0, qpairs = 0, cross = 0, crossing = 0;
    bool beats(const split_work& o) const {
        bool le = pairs <= o.pairs && qpairs <= o.qpairs && cross <= o.cross && crossing <= o.crossing;
        return le && (pairs < o.pairs || qpairs < o.qpairs || cross < o.cross || crossing < o.crossing);
    }
};

split_work work_of(const graph& tree, std::int32_t n, split s) {
    int k = s.x + lane_size, tail = n - k;
    split_work w;
    std::uint32_t ends = 0;  // broadcast vertices with crossing edges, as bits over the block
    for (auto [u, v] : tree) {
        int a = u - 1 - tail, b = v - 1 - tail;
        if (a < 0 || b < 0 || a == b) continue;
        bool qa = s.q >> a & 1, qb = s.q >> b & 1;
        if (!qa && !qb) ++w.pairs;
        else if (qa && qb) ++w.qpairs;
        else ++w.cross, ends |= qa ? 1u << a : 1u << b;
    }
    w.crossing = __builtin_popcount(ends);
    return w;
}

std::string shown(const split_work& w) {
    return std::to_string(w.pairs) + " lane pairs, " + std::to_string(w.qpairs) + " broadcast pairs, " +
           std::to_string(w.cross) + " crossing edges from " + std::to_string(w.crossing) + " broadcast vertices";
}

// The cost model's split, for every kind of code, is one of the largest
// block there is, and one that no split of that block beats on every count
// of split_work.  Trees of every shape from 8 to 16 vertices.  A model that
// went wrong this way would make the walk many times slower and change no
// answer.
TEST(CostModel, NoSplitOfTheBlockDoesLessWork) {
    rng r{0xc057};
    for (std::int32_t n = 8; n <= 16; ++n)
        for (const auto& form : shape_names)
            for (int seed = 0; seed < 6; ++seed) {
                graph tree = shape(form, n, r);
                for (kind c : {kind::base, kind::ssse3, kind::avx2, kind::avx512}) {
                    split chosen = choose(tree, n, c);
                    ASSERT_EQ(chosen.x, splits(n).back().x) << kind_name(c) << ": not the largest block\n" << text(n, tree);
                    split_work mine = work_of(tree, n, chosen);
                    for (split s : splits(n))
                        if (s.x == chosen.x) {
                            ASSERT_FALSE(work_of(tree, n, s).beats(mine))
                                << kind_name(c) << ": " << name(chosen) << " does " << shown(mine) << ", " << name(s) << " "
                                << shown(work_of(tree, n, s)) << "\n" << text(n, tree);
                        }
                }
            }
}

// The set-up of every split of trees with edges of every code inside the
// block, loops and repeated edges among them, against the parts worked out
// here: each edge inside the block a pair of lane part members, a pair of
// broadcast positions or a crossing edge, in the tree's order; the broadcast
// vertices with crossing edges first, most edges first.  The part of an
// edge's end is where GCC 12.2 at -O2 was seen to miscompile a select on two
// bools.
TEST(Lay, EveryEdgeGoesWhereItsEndsLie) {
    rng r{0x1a7};
    std::vector<std::pair<std::int32_t, graph>> trees = {{16, sixteen()}, {32, thirty_two()}};
    for (std::int32_t n : {10, 12, 15})
        for (const char* form : {"random", "multi", "caterpillar"}) trees.emplace_back(n, shape(form, n, r));
    for (const auto& [n, tree] : trees)
        for (split s : splits(n)) {
            walk w;
            start(w, tree, n, s);
            int k = s.x + lane_size, tail = n - k;
            ASSERT_EQ(w.k, k);
            ASSERT_EQ(w.x, s.x);
            std::vector<int> lane, broadcast(w.qv, w.qv + s.x), deg(static_cast<std::size_t>(n));
            for (int i = 0; i < k; ++i)
                if (!(s.q >> i & 1)) lane.push_back(tail + i);
            ASSERT_EQ(std::vector<int>(w.pv, w.pv + w.p), lane) << name(s);
            auto in_broadcast = [&](int v) { return v >= tail && (s.q >> (v - tail) & 1); };
            auto at = [](const std::vector<int>& all, int v) { return static_cast<int>(std::find(all.begin(), all.end(), v) - all.begin()); };
            std::vector<std::pair<int, int>> pairs, qpairs;
            std::vector<std::vector<int>> cross(static_cast<std::size_t>(s.x));
            for (auto [u, v] : tree) {
                int a = std::min(u, v) - 1, b = std::max(u, v) - 1;
                if (a < tail || a == b) continue;
                if (!in_broadcast(a) && !in_broadcast(b)) {
                    pairs.emplace_back(at(lane, a), at(lane, b));
                } else if (in_broadcast(a) && in_broadcast(b)) {
                    int i = at(broadcast, a), j = at(broadcast, b);
                    qpairs.emplace_back(std::min(i, j), std::max(i, j));
                } else {
                    int q = in_broadcast(a) ? a : b, p = in_broadcast(a) ? b : a;
                    cross[static_cast<std::size_t>(at(broadcast, q))].push_back(at(lane, p));
                    ++deg[static_cast<std::size_t>(q)];
                }
            }
            std::vector<int> sorted = broadcast, expect;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < k; ++i)
                if (s.q >> i & 1) expect.push_back(tail + i);
            ASSERT_EQ(sorted, expect) << name(s) << ": the broadcast part's vertices";
            int depth = 0;
            for (int d = 0; d < s.x; ++d) {
                int here = deg[static_cast<std::size_t>(w.qv[d])];
                if (d) {
                    EXPECT_LE(here, deg[static_cast<std::size_t>(w.qv[d - 1])]) << name(s) << ": most crossing edges first";
                }
                depth += here > 0;
                EXPECT_EQ(std::vector<int>(w.cross[d], w.cross[d] + w.ncross[d]), cross[static_cast<std::size_t>(d)]) << name(s);
            }
            EXPECT_EQ(w.depth, depth) << name(s);
            // Locating takes the first ordering at the count in a fold node
            // as its smallest labelling, which holds while the broadcast
            // vertices without crossing edges come in increasing order.
            EXPECT_TRUE(std::is_sorted(w.qv + w.depth, w.qv + s.x)) << name(s) << ": the leaves' vertices in order";
            auto listed = [](const std::uint8_t (*e)[2], int m) {
                std::vector<std::pair<int, int>> all;
                for (int i = 0; i < m; ++i) all.emplace_back(e[i][0], e[i][1]);
                return all;
            };
            EXPECT_EQ(listed(w.ppair, w.npair), pairs) << name(s) << "\n" << text(n, tree);
            EXPECT_EQ(listed(w.qpair, w.nqpair), qpairs) << name(s) << "\n" << text(n, tree);
        }
}

}  // namespace
