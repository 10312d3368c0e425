// What the walk's own files share: the tables, the state of one case's
// walk, how its final block is split, and the table of the kinds of code.
// See walk.cpp for how the walk works.
#pragma once

#include "search.h"

#include <cstddef>
#include <cstdint>

// A label from 0 in a field of packed labels: a key, or a prefix's labels.
constexpr int label_bits = 5;
constexpr int label_mask = (1 << label_bits) - 1;
static_assert(most == 1 << label_bits, "every label from 0 fits its field");

constexpr int width = 128;                           // byte lanes of the lane part: four registers of 32
constexpr int parts = 6;                             // part sizes 0..5 of the tables of `width` lanes
constexpr int part_most = parts - 1;                 // the most vertices of a part in `width` lanes
constexpr int lane_size = 5;                         // vertices of the lane part (fewer only in a tree of fewer)
constexpr int broadcast_most = 6;                    // the most vertices of the broadcast part
constexpr int biggest = lane_size + broadcast_most;  // vertices of the largest block
constexpr int block_sizes = biggest + 1;             // block sizes 0..biggest
constexpr int lookup_size = 16;                      // entries one table lookup, a 16-byte shuffle, reaches
static_assert(biggest <= lookup_size, "a block's own rows, by position, in one lookup");

// The functions of this header are static: each kind of code's object that
// does not inline one keeps a copy of its own, which the linker never takes
// for another kind's.
static constexpr std::size_t factorial(int n) { return n <= 1 ? 1 : static_cast<std::size_t>(n) * factorial(n - 1); }

// The most ways to pick the lane part's labels among a block's: 11 choose 5.
static constexpr int binomial(int n, int k) { return k == 0 ? 1 : binomial(n - 1, k - 1) * n / k; }
constexpr int most_sets = binomial(biggest, lane_size);
static_assert(most_sets == 462, "eleven labels, five of them in lanes");
// Byte lanes of a broadcast part of six: its orderings, in whole 64-byte
// registers.
constexpr int wide = static_cast<int>((factorial(broadcast_most) + 63) / 64 * 64);
static_assert(wide % 64 == 0 && wide >= 720, "a broadcast part of six in whole registers of every kind");

struct walk_tables {
    // at[k][i][l]: the rank, among the k labels of a part, of the label that
    // member i gets in ordering l of the k! orderings in lexicographic order.
    // Lanes from k! on repeat the first orderings, so that they never hold a
    // count that a real lane lacks.
    alignas(32) std::uint8_t at[parts][part_most][width];
    // pair[k][i][j][l] for i < j: where the pair of ranks that members i and
    // j get in ordering l stands in the ten pair bytes (see pair_index()).
    alignas(32) std::uint8_t pair[parts][part_most][part_most][width];
    // at6 and pair6: the same for a broadcast part of six, its 720
    // orderings in `wide` lanes, the last ones 0.
    alignas(64) std::uint8_t at6[broadcast_most][wide];
    alignas(64) std::uint8_t pair6[broadcast_most][broadcast_most][wide];
    // share[a][b]: labels a + 1 and b + 1 have a common factor.
    alignas(32) std::uint8_t share[most][most];
    // gap[a][pair_index(a, b)] = b for b > a, 0x80 elsewhere: moves the
    // pairs (a, b) out of a row indexed by b into place.
    alignas(16) std::uint8_t gap[broadcast_most][16];
    int fact[block_sizes];
    // sub[k]: the ways to pick the lane part's labels among a block's k, as
    // masks over the block's labels in increasing order, and pick[k][s]: the
    // same as positions, the lane part's in bytes 0..7, the rest in 8..15,
    // 0x80 past the last.
    std::uint16_t sub[block_sizes][most_sets];
    alignas(16) std::uint8_t pick[block_sizes][most_sets][16];
    int nsub[block_sizes];
};
extern const walk_tables tables;

// Where the pair of ranks a < b stands among the fifteen pairs of ranks
// below six, in the order (0, 1), (0, 2), ... (0, 5), (1, 2), ...: one
// 16-byte lookup holds them.
static constexpr int pair_index(int a, int b) { return a * broadcast_most - a * (a + 1) / 2 + (b - a - 1); }

// Everything one case's walk needs.  Vertices and labels are 0-based.
struct walk {
    int n;
    int tail;  // first vertex of the final block
    int k;     // vertices in the block: p in the lane part, x in the broadcast part
    int p, x;
    // cnt[v][l]: what label l adds at vertex v for its edges to the vertices
    // already labelled and for its own loops.
    alignas(32) std::uint8_t cnt[most][most];
    std::uint8_t later[most][most];  // later[u]: the neighbours v > u of u, u before the block, one entry per edge
    int nlater[most];
    int pv[lane_size];    // the lane part's vertices, in increasing order
    int qv[broadcast_most];    // the broadcast part's vertices, in the order their labels are chosen
    int npair;       // edges inside the lane part, as member pairs i < j
    std::uint8_t ppair[most][2];
    int nqpair;      // edges inside the broadcast part, as pairs of positions in qv
    std::uint8_t qpair[most][2];
    int ncross[broadcast_most];  // edges from qv[d] to the lane part
    std::uint8_t cross[broadcast_most][most];  // ...as lane part members, one entry per edge
    int depth;       // qv[0..depth) have edges to the lane part, the rest none
    int group;       // the first of the vertices before the block walked as one group, or -1 (see branch() in prefix.h)
    std::uint8_t lab[most];  // labels of the placed prefix
    int bad;                 // count of the best labelling so far
    std::uint8_t ans[most];
};

// How a final block is split: x vertices in the broadcast part, the block
// vertices in bit mask q (bit i: the block's i-th vertex), and the rest, up
// to five, in the lane part.
struct split {
    int x;
    std::uint32_t q;
};

// The instruction sets the walk is compiled for, each a kind of code: the
// target's baseline (SSE2 on x86-64, NEON on 64-bit ARM, generic vectors
// elsewhere), SSSE3 with SSE4.1, AVX2, and AVX-512 (F, BW, VL and VBMI).
// The last three exist on x86-64 only.
enum class kind { base, ssse3, avx2, avx512 };

// Whether this processor runs code for c, and the fastest one it runs.
bool runs(kind c);
kind fastest();

// "avx512", "avx2", "ssse3", or for the baseline "sse2", "neon" or
// "portable".
const char* kind_name(kind c);

// What a set costs in one kind of code, in tenths of a nanosecond, in the
// usual block, whose sets are scored in nibbles with no labelling that can
// beat the best, x vertices in its broadcast part: set[x], a set with no
// edge inside the block and no row to look up; fold[x][d] more, a fold of
// depth d, each of its d crossing vertices with one crossing edge; `look`,
// each further lookup over the lane part (a row or an edge inside it);
// `pairs`, the lane part's table of pairs, where it has an edge inside;
// broadcast[x], a lookup over the broadcast part (a row or an edge inside
// it); broadcast_pairs[x], its table of pairs; crossing[x], a further
// crossing edge of a crossing vertex.  `build/bench/weights` measures them
// on crafted blocks and prints each kind's for its file.
struct weights {
    int set[broadcast_most + 1];
    int fold[broadcast_most + 1][broadcast_most + 1];
    int look, pairs;
    int broadcast[broadcast_most + 1], broadcast_pairs[broadcast_most + 1];
    int crossing[broadcast_most + 1];
};

// The walk compiled for one kind of code: its name, its weights for the
// cost model, and its entry points: its block, its walk of the labellings
// below the labels w.lab[0..from) already placed, which leave `free` and
// count `base`, and its whole-table scorer (the first labelling, by its
// rank in the lexicographic order, at the lowest sum of rows[0..m), m 7 or
// 8).
struct entries {
    const char* name;
    weights costs;
    void (*block)(walk& w, std::uint32_t free, int base);
    void (*walk_from)(walk& w, int from, std::uint32_t free, int base);
    std::uint32_t (*whole_first)(const std::uint64_t* const* rows, int m, const std::uint64_t* valid, std::size_t words);
};

// Each defined in the file named for its kind's instruction set; which of
// them a build has, CMake decides (see kinds.cpp).
extern const entries baseline_entries, ssse3_entries, avx2_entries, avx512_entries;

// The entries of kind c, or, for one this build lacks, its name and no
// entry points.
const entries& entries_of(kind c);

// Up to whole_most vertices, for a tree of n - 1 edges or fewer, the walk is
// the whole table: every labelling of the tree scored at once, one per bit,
// from a row per pair of vertices built once per size (see whole.h).  Its
// rows are padded to whole 32-byte vectors, so that every kind of code
// reads whole ones.
constexpr int whole_most = 9;
constexpr int vector_words = 4;                  // 64-bit words of a 32-byte vector
constexpr std::size_t vector_bits = 64 * vector_words;
// 64-bit words of a row at whole_most vertices, the longest.
constexpr std::size_t whole_words = (factorial(whole_most) + vector_bits - 1) / vector_bits * vector_words;
