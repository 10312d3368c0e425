// The whole table's rows, built once per size, and a tree's answer decoded
// from the rank of its first labelling at the lowest count.

#include "whole.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

whole_rows whole_built[whole_most + 1];

namespace {

// Sets bits [from, from + len) of `row`.
void fill(std::uint64_t* row, std::size_t from, std::size_t len) {
    while (len) {
        std::size_t b = from % 64, k = std::min<std::size_t>(64 - b, len);
        row[from / 64] |= (k == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << k) - 1) << b;
        from += k;
        len -= k;
    }
}

// row |= the 24 bits `pat` from bit `from` on.
void put24(std::uint64_t* row, std::size_t from, std::uint64_t pat) {
    std::size_t b = from % 64;
    row[from / 64] |= pat << b;
    if (b > 40) row[from / 64 + 1] |= pat >> (64 - b);
}

// last[u][i]: the orderings, among the 24 of four labels, in which the u-th
// of four vertices takes the i-th lowest label, as bits.
struct four {
    std::uint64_t last[4][4] = {};
    four() {
        for (int j = 0; j < 24; ++j)
            for (int u = 0; u < 4; ++u) last[u][tables.at[4][u][j]] |= std::uint64_t{1} << j;
    }
};

// Labels up to whole_most have no prime factor past 7: the primes are 2, 3,
// 5 and 7, numbered 0 to 3.
static_assert(whole_most <= 10, "a label past 10 may have a prime factor past 7");

// The rows of multiples: row(k, v), bit r set when vertex v's label in
// labelling r is a multiple of prime k.  Walks the tree of labellings in
// lexicographic order: the label of vertex v stays the same over a run of
// (n - 1 - v)! labellings.  The last four vertices' 24 orderings are set at
// once, from the bits each of their four labels takes.
struct multiples {
    int n;
    std::size_t words;
    std::vector<std::uint64_t> bits;
    std::uint64_t* row(int k, int v) { return bits.data() + (static_cast<std::size_t>(k) * static_cast<std::size_t>(n) + static_cast<std::size_t>(v)) * words; }

    // factors[l]: bit k set when label l + 1 is a multiple of prime k.
    static constexpr std::uint8_t factors[10] = {0, 1, 2, 1, 4, 3, 8, 1, 2, 5};

    void mark(int v, int label, std::size_t from, std::size_t len, std::uint64_t pat) {
        for (unsigned f = factors[label]; f; f &= f - 1) {
            int k = __builtin_ctz(f);
            if (pat) put24(row(k, v), from, pat);
            else fill(row(k, v), from, len);
        }
    }

    void down(int v, std::uint32_t free, std::size_t from) {
        if (n - v == 4) {
            static const four p;
            int l[4];
            for (int i = 0; i < 4; ++i, free &= free - 1) l[i] = __builtin_ctz(free);
            for (int u = 0; u < 4; ++u)
                for (int i = 0; i < 4; ++i) mark(v + u, l[i], from, 0, p.last[u][i]);
            return;
        }
        auto len = static_cast<std::size_t>(tables.fact[n - 1 - v]);
        for (std::uint32_t left = free; left; left &= left - 1, from += len) {
            int l = __builtin_ctz(left);
            mark(v, l, from, len, 0);
            if (v + 1 < n) down(v + 1, free & ~(UINT32_C(1) << l), from);
        }
    }
};

// to = the labellings in which vertices a and b both take multiples of one
// prime.
void both(std::uint64_t* __restrict to, multiples& m, int a, int b) {
    const std::uint64_t *__restrict a2 = m.row(0, a), *__restrict a3 = m.row(1, a), *__restrict a5 = m.row(2, a),
                                    *__restrict a7 = m.row(3, a), *__restrict b2 = m.row(0, b), *__restrict b3 = m.row(1, b),
                                    *__restrict b5 = m.row(2, b), *__restrict b7 = m.row(3, b);
    for (std::size_t i = 0; i < m.words; ++i) to[i] = (a2[i] & b2[i]) | (a3[i] & b3[i]) | (a5[i] & b5[i]) | (a7[i] & b7[i]);
}

// The rows of the whole table of n vertices: an edge is bad when its ends'
// labels are multiples of one prime, a loop when its label is a multiple of
// any.  Built the first time they are asked for, once per run: at nine
// vertices some 2 MB.
std::vector<std::uint64_t> build_whole(int n, std::size_t words) {
    std::size_t pairs = static_cast<std::size_t>(n * (n + 1) / 2);
    std::vector<std::uint64_t> row((pairs + 2) * words);  // and the empty row after the labellings' row
    // Where vertex 1's label spans whole words (from nine vertices on), the
    // table is built a label at a time, the multiples of that span only in
    // a buffer that stays in the cache and costs no fresh memory.
    auto all = static_cast<std::size_t>(tables.fact[n]), span = static_cast<std::size_t>(tables.fact[n - 1]);
    if (span % 64) span = all;
    std::size_t part = span == all ? words : span / 64;
    multiples m{n, part, std::vector<std::uint64_t>(4 * static_cast<std::size_t>(n) * part)};
    for (std::size_t from = 0; from < all; from += span) {
        std::uint32_t free = (UINT32_C(1) << n) - 1;
        if (span == all) {
            m.down(0, free, 0);
        } else {
            std::fill(m.bits.begin(), m.bits.end(), 0);
            auto d = static_cast<int>(from / span);
            m.mark(0, d, 0, span, 0);
            m.down(1, free & ~(UINT32_C(1) << d), 0);
        }
        std::uint64_t* to = row.data() + from / 64;
        for (int b = 0; b < n; ++b)
            for (int a = 0; a <= b; ++a, to += words) both(to, m, a, b);
    }
    fill(row.data() + pairs * words, 0, all);
    return row;
}

// The row of the edge u v in the whole table `t`: the pairs a <= b of
// vertices from 1 lie in the order of b, then a.
inline const std::uint64_t* edge_row(const whole_rows& t, int u, int v) {
    int a = u < v ? u : v, b = u < v ? v : u;
    return t.row + static_cast<std::size_t>(b * (b - 1) / 2 + a - 1) * t.words;
}

// The labelling of rank r in the lexicographic order of n vertices'
// labellings, as labels from 1 in ans[0..n): the digits of r in the
// factorial base pick each vertex's label among those left, the bits of
// `left`.
void labelling_of_rank(std::uint32_t r, int n, std::uint8_t* ans) {
    unsigned left = (1u << n) - 1;
    for (int i = 0; i < n; ++i) {
        auto f = static_cast<std::uint32_t>(tables.fact[n - 1 - i]);
        std::uint32_t d = r / f;
        r -= d * f;
        unsigned m2 = left;
        for (; d; --d) m2 &= m2 - 1;
        int l = __builtin_ctz(m2);
        left &= ~(1u << l);
        ans[i] = static_cast<std::uint8_t>(l + 1);
    }
}

// Each rank's labelling of n vertices, one label a byte, vertex 1's lowest,
// the bytes past n holding n + 1 to 8.
std::vector<std::uint64_t> ranked_labellings(int n) {
    std::vector<std::uint64_t> all;
    for (int r = 0; r < tables.fact[n]; ++r) {
        std::uint8_t lab[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        labelling_of_rank(static_cast<std::uint32_t>(r), n, lab);
        std::uint64_t packed;
        std::memcpy(&packed, lab, sizeof packed);
        all.push_back(packed);
    }
    return all;
}

}  // namespace

void whole_into(const graph& tree, int n, kind c, std::uint8_t* ans) {
    if (n <= small_whole_most) return small_into(tree, n, ans);
    const whole_rows& t = whole_rows_of(n);
    const std::uint64_t* valid = labellings_row(t, n);
    const std::uint64_t* rows[whole_most];
    int m = 0;
    for (auto [u, v] : tree) {
        rows[m++] = edge_row(t, u, v);
    }
    // Seven rows to add up to eight vertices, eight at nine, the ones the
    // tree lacks empty.
    for (int full = n <= 8 ? 7 : 8; m < full; ++m) rows[m] = valid + t.words;
    std::uint32_t r = entries_of(c).whole_first(rows, m, valid, t.words);
    if (t.labels) {
        std::memcpy(ans, &t.labels[r], sizeof t.labels[r]);
        return;
    }
    labelling_of_rank(r, n, ans);
}

whole_rows whole_table(int n) {
    if (n < 1 || n > whole_most) throw std::invalid_argument("the whole table takes 1 to 9 vertices");
    static std::vector<std::uint64_t> rows[whole_most + 1], labels[whole_most + 1];
    // Whole 32-byte vectors, so that every kind of code reads whole ones.
    std::size_t words = (static_cast<std::size_t>(tables.fact[n]) + vector_bits - 1) / vector_bits * vector_words;
    if (rows[n].empty()) {
        rows[n] = build_whole(n, words);
        // Up to labelled_most vertices, each rank's labelling too, one label a byte.
        if (n <= labelled_most) labels[n] = ranked_labellings(n);
        whole_built[n] = {words, rows[n].data(), n <= labelled_most ? labels[n].data() : nullptr};
    }
    return whole_built[n];
}
