// The case loop on data sets held in memory: the answers and the bad-edge
// measure.

#include "reader.h"
#include "solver.h"
#include "shapes.h"
#include "source.h"
#include "table.h"
#include "test_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using table::operator<<;

std::string answers_of(const std::string& data) {
    input in = from_text(data);
    return treelabel::read(in);
}

struct answer_case {
    const char* name;
    const char* data;
    const char* expected;
};

class Answers : public testing::TestWithParam<answer_case> {};

TEST_P(Answers, MatchByteForByte) {
    const auto& c = GetParam();
    EXPECT_EQ(answers_of(c.data), c.expected) << "data set:\n" << c.data;
}

TEST_P(Answers, SameReadInTinyChunks) {
    const auto& c = GetParam();
    for (std::size_t chunk : chunks) {
        source s(c.data, chunk);
        EXPECT_EQ(treelabel::read(s.in), c.expected) << s.name() << ", data set:\n" << c.data;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Solver, Answers,
    testing::Values(
        answer_case{"no_cases", "0\n", ""},
        answer_case{"single_vertex", "1\n1\n", "1 \n"},
        answer_case{"empty_tree", "1\n0\n", "\n"},
        answer_case{"one_edge", "1\n2\n1 2\n", "1 2 \n"},
        answer_case{"path_ascending_is_best", "1\n4\n1 2\n2 3\n3 4\n", "1 2 3 4 \n"},
        answer_case{"worked_example", "1\n4\n1 2\n2 4\n1 3\n", "1 2 4 3 \n"},
        answer_case{"star_centre_two", "1\n5\n2 1\n2 3\n2 4\n2 5\n", "1 3 2 4 5 \n"},
        answer_case{"edges_reversed_and_reordered", "1\n4\n3 1\n4 2\n2 1\n", "1 2 4 3 \n"},
        answer_case{"star_edges_reordered", "1\n5\n5 2\n1 2\n4 2\n3 2\n", "1 3 2 4 5 \n"},
        // With the first case's edge 2-4 left over, 1 2 3 4 would score 1 in the second.
        answer_case{"cases_are_independent", "2\n4\n1 2\n2 4\n1 3\n4\n1 2\n1 3\n1 4\n", "1 2 4 3 \n1 2 3 4 \n"},
        // Each self-loop is bad unless its vertex gets label 1.
        answer_case{"self_loops", "1\n3\n2 2\n3 3\n", "2 1 3 \n"},
        answer_case{"any_white_space_and_signs", "+1\r\n4\r\n1\t2\r\n\v2 +4\f\n1   3", "1 2 4 3 \n"},
        answer_case{"leading_zeros", "0001\n002\n01 0002\n", "1 2 \n"},
        answer_case{"long_zero_padding", "00000000000000000000000000000001 1", "1 \n"},
        answer_case{"tokens_after_last_case_unread", "1\n1\nthis is not read\n", "1 \n"},
        answer_case{"no_final_line_feed", "1\n2\n2 1", "1 2 \n"},
        answer_case{"seven_vertices",
                    "1\n7\n1 2\n1 3\n2 4\n2 5\n3 6\n3 7\n",
                    "1 2 5 3 7 4 6 \n"},
        // Labels of two digits, each answer as plain() gives it: a path of
        // ten, whose last label is 10; trees of ten and twelve vertices whose
        // first labelling with 0 bad edges lies in the last pair of the
        // orderings that the walk scores two to a byte, and in the last
        // triple of those it scores three to a 16-bit lane (see nibbles and
        // fields in the walk); a multigraph of loops, a repeated edge and
        // vertices without edges, whose blocks count up to what packed lanes
        // hold and past it.  Short answer lines and long ones in one data set.
        answer_case{"path_of_ten", "1\n10\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n7 8\n8 9\n9 10\n",
                    "1 2 3 4 5 6 7 8 9 10 \n"},
        answer_case{"ten_with_first_and_last_pairs", "1\n10\n8 4\n4 9\n4 10\n4 6\n4 3\n6 2\n8 7\n1 2\n5 3\n",
                    "1 2 3 5 4 7 10 9 6 8 \n"},
        answer_case{"twelve_with_last_triples", "1\n12\n6 12\n3 6\n1 12\n3 9\n9 5\n4 9\n8 6\n12 11\n11 10\n3 7\n2 11\n",
                    "1 2 3 4 6 5 7 12 11 10 9 8 \n"},
        answer_case{"twelve_loops_repeats_and_lone_vertices",
                    "1\n12\n9 5\n1 1\n6 8\n6 7\n7 9\n3 9\n3 4\n4 1\n3 6\n3 3\n9 9\n",
                    "1 2 3 4 5 7 6 8 11 9 10 12 \n"},
        answer_case{"short_and_long_lines", "3\n2\n1 2\n11\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n7 8\n8 9\n9 10\n10 11\n1\n",
                    "1 2 \n1 2 3 4 5 6 7 8 9 10 11 \n1 \n"}),
    table::row_name);

// Many small cases, their vertices drawn at random (loops and repeated
// edges among them), laid out with every kind of white space but mostly
// blanks and line feeds, so that most are read whole at once: the answers
// of the case loop, from memory and in chunks of 7 bytes, against plain()
// run here on each case's edges.
TEST(Answers, ManySmallCasesAsPlainFindsThem) {
    rng r{20};
    const char* blanks[] = {" ", "\n", " ", "\n", " ", "\n", "\t", "\r\n", "  ", "\r", "\f", " \n"};
    const int cases = 2000;
    std::string data = std::to_string(cases), want;
    for (int c = 0; c < cases; ++c) {
        // Up to nine vertices, which no longer fit a byte an edge; plain()
        // is slow at nine, so those are few.
        std::int32_t n = c % 100 == 99 ? 9 : r.below(9);
        data += blanks[r.below(12)] + std::to_string(n);
        edges.clear();
        for (std::int32_t i = 1; i < n; ++i) {
            std::int32_t u = 1 + r.below(n), v = 1 + r.below(n);
            data += blanks[r.below(12)] + std::to_string(u) + blanks[r.below(12)] + std::to_string(v);
            edges.emplace_back(u, v);
        }
        for (std::int32_t l : plain(n)) want += std::to_string(l) + " ";
        want += "\n";
    }
    data += "\n";
    EXPECT_EQ(answers_of(data), want);
    source s(data, 7);
    EXPECT_EQ(treelabel::read(s.in), want) << s.name();
}

// The path 1 2 ... n as a case, and its answer line, the ascending
// labelling, whose edges all join consecutive labels.
std::string path_case(std::int32_t n) {
    std::string s = std::to_string(n) + "\n";
    for (std::int32_t v = 1; v < n; ++v) s += std::to_string(v) + " " + std::to_string(v + 1) + "\n";
    return s;
}

std::string ascending(std::int32_t n) {
    std::string s;
    for (std::int32_t v = 1; v <= n; ++v) s += std::to_string(v) + " ";
    return s + "\n";
}

// The answer lines are gathered a few kilobytes at a time, so a line may end
// at any place of that buffer, the longest of the short lines (eight
// labels, 17 bytes) too.  Each data set leads with `lead` cases of one
// vertex (3 bytes of answer), then paths of eight vertices, so that over 17
// leads those lines start at every place modulo their length; then the
// same with short lines of every length mixed, a case of 11 vertices among
// them.
TEST(Answers, ShortLinesEndWholeAtEveryPlaceOfTheBuffer) {
    for (int lead = 0; lead < 17; ++lead) {
        const int paths = 1500;  // 25 kB of answers: three buffers' worth
        std::string data = std::to_string(lead + paths) + "\n", want;
        for (int c = 0; c < lead; ++c) data += path_case(1), want += ascending(1);
        for (int c = 0; c < paths; ++c) data += path_case(8), want += ascending(8);
        ASSERT_EQ(answers_of(data), want) << lead << " cases of one vertex first";
    }
    rng r{17};
    std::string data, want;
    const int cases = 6000;
    for (int c = 0; c < cases; ++c) {
        std::int32_t n = c % 1000 == 999 ? 11 : r.below(9);
        data += path_case(n);
        want += ascending(n);
    }
    EXPECT_EQ(answers_of(std::to_string(cases) + "\n" + data), want);
}

struct badd_case {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> tree;
    std::vector<std::int32_t> labels;
    std::int32_t bad;
};

class BadEdges : public testing::TestWithParam<badd_case> {};

TEST_P(BadEdges, CountedAsRead) {
    const auto& c = GetParam();
    edges = c.tree;
    EXPECT_EQ(badd(c.labels), c.bad);
}

INSTANTIATE_TEST_SUITE_P(
    Solver, BadEdges,
    testing::Values(
        badd_case{"no_edges", {}, {1}, 0},
        badd_case{"common_factor_two", {{1, 2}}, {2, 4}, 1},
        badd_case{"common_factor_three", {{1, 2}}, {6, 9}, 1},
        badd_case{"composites_coprime", {{1, 2}}, {4, 9}, 0},
        badd_case{"label_one", {{1, 2}}, {1, 6}, 0},
        badd_case{"order_of_ends", {{2, 1}}, {9, 6}, 1},
        badd_case{"worked_example_ascending", {{1, 2}, {2, 4}, {1, 3}}, {1, 2, 3, 4}, 1},
        badd_case{"worked_example_best", {{1, 2}, {2, 4}, {1, 3}}, {1, 2, 4, 3}, 0},
        badd_case{"repeated_edge_counts_twice", {{1, 2}, {2, 1}}, {2, 4}, 2},
        badd_case{"self_loop", {{2, 2}}, {1, 2}, 1},
        badd_case{"self_loop_on_label_one", {{1, 1}}, {1, 2}, 0}),
    table::row_name);

}  // namespace
