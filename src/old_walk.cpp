// The fast exhaustive walk.  It visits the same n! labellings as plain(), in
// the same lexicographic order, and scores every one of them; what it saves is
// the work per labelling.
//
// The labellings are walked as a depth-first extension of a prefix: vertex 1
// gets its label first, then vertex 2, and so on.  Each edge is counted once
// both its ends are labelled, at the later one, so a labelling's count is the
// sum of what each placement added.  For every vertex not yet placed, cnt[v][l]
// holds what giving it label l + 1 would add for the edges to vertices already
// placed (and for its own loops); placing a vertex adds one row of the
// common-factor table to each later neighbour, and taking the label back
// subtracts it.  The last few vertices form one block whose orderings are all
// scored together, straight from those rows: in portable code the last four,
// 24 orderings in the byte lanes of three 64-bit words, or, where the
// processor has AVX2, the last five, 120 orderings in four AVX2 registers.

#include "solver.h"

std::vector<std::int32_t> previous(std::int32_t n);
std::vector<std::int32_t> previous_portable(std::int32_t n);

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VECTORED 1
#endif

namespace {

constexpr int most = 32;  // the largest n the walk takes: labels fit the bits of one word

// One byte per label: GCC and Clang add two rows with a few vector instructions.
typedef std::uint8_t row __attribute__((vector_size(most)));

// share[a][b]: labels a + 1 and b + 1 have a common factor.
struct common_factors {
    row share[most];
    common_factors() {
        for (int a = 0; a < most; ++a)
            for (int b = 0; b < most; ++b) {
                int x = a + 1, y = b + 1;
                while (y) {
                    int r = x % y;
                    x = y;
                    y = r;
                }
                share[a][b] = x > 1;
            }
    }
};
const common_factors tables;

// Everything one case's walk needs.  Vertices and labels are 0-based here.
struct walk {
    int n;
    int tail;                        // first vertex of the final block
    row cnt[most];                   // see the top of the file
    std::uint8_t later[most][most];  // later[u]: the neighbours v > u of u outside the block, one entry per edge
    int nlater[most];
    std::uint8_t inner[most];        // the edges inside the block, as pairs (i, k) of block positions, i < k:
    int ninner;                      // i * 8 + k, one entry per edge
    std::uint8_t lab[most];          // labels of the placed prefix
    int bad;                         // count of the best labelling so far
    std::uint8_t ans[most];
};

// Sets up the walk of the tree in `edges` with a final block of k vertices.
void start(walk& w, int n, int k) {
    w.n = n;
    w.tail = n - k;
    w.bad = n;  // above any count n - 1 edges can reach
    w.ninner = 0;
    for (int v = 0; v < n; ++v) {
        w.cnt[v] = row{};
        w.nlater[v] = 0;
    }
    for (auto [u, v] : edges) {
        int a = u - 1, b = v - 1;
        if (a > b) std::swap(a, b);
        if (a == b) {
            for (int l = 1; l < n; ++l) ++w.cnt[a][l];  // a loop is bad unless its label is 1
        } else if (a >= w.tail) {
            w.inner[w.ninner++] = static_cast<std::uint8_t>((a - w.tail) * 8 + (b - w.tail));
        } else {
            w.later[a][w.nlater[a]++] = static_cast<std::uint8_t>(b);
        }
    }
}

// Keeps ordering `order` of the block labels `r` as the best labelling so far.
void keep(walk& w, const int* r, const std::uint8_t* order, int k, int count) {
    std::memcpy(w.ans, w.lab, static_cast<std::size_t>(w.tail));
    for (int i = 0; i < k; ++i) w.ans[w.tail + i] = static_cast<std::uint8_t>(r[order[i]]);
    w.bad = count;
}

// Where the pair of ranks a and b stands among the pairs of ranks below k, in
// the order (0, 1), (0, 2), ... (0, k - 1), (1, 2), ...
int pair_index(int a, int b, int k) {
    if (a > b) std::swap(a, b);
    return a * k - a * (a + 1) / 2 + (b - a - 1);
}

// The 24 orderings of a block of four vertices, in lexicographic order, as
// byte lanes of three 64-bit words: ordering p is byte p % 8 of word p / 8.
struct words {
    std::uint8_t order[24][4];
    // spread[i][j][q]: a 1 in each lane of word q whose ordering gives block
    // vertex i the label of rank j, so that multiplying by a count puts it
    // into exactly those lanes.
    std::uint64_t spread[4][4][3];
    // pair[i * 8 + k][x][q]: the same for the orderings that give block
    // vertices i and k the labels of the x-th pair of ranks (see pair_index()).
    std::uint64_t pair[32][6][3];

    words() : spread{}, pair{} {
        std::uint8_t o[4] = {0, 1, 2, 3};
        for (int p = 0; p < 24; ++p, std::next_permutation(o, o + 4)) {
            std::memcpy(order[p], o, 4);
            std::uint64_t one = UINT64_C(1) << (8 * (p % 8));
            for (int i = 0; i < 4; ++i) {
                spread[i][o[i]][p / 8] |= one;
                for (int k = i + 1; k < 4; ++k) pair[i * 8 + k][pair_index(o[i], o[k], 4)][p / 8] |= one;
            }
        }
    }
};
const words words4;

// Whether some byte of x is below t, for bytes below 128 and t up to 128.
bool below(std::uint64_t x, unsigned t) {
    constexpr std::uint64_t ones = ~UINT64_C(0) / 255;
    return ((x - ones * t) & ~x & ones * 128) != 0;
}

// The block of four in portable code: scores the 24 orderings as byte lanes
// of three words and keeps the first one that beats the best so far.
void block4(walk& w, std::uint32_t free, int base) {
    int r[4];
    for (int& l : r) {
        l = __builtin_ctz(free);
        free &= free - 1;
    }
    const words& t = words4;
    std::uint64_t s[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const row& c = w.cnt[w.tail + i];
        for (int j = 0; j < 4; ++j)
            for (int q = 0; q < 3; ++q) s[q] += c[r[j]] * t.spread[i][j][q];
    }
    if (w.ninner) {
        int g[6];
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b) g[pair_index(a, b, 4)] = tables.share[r[a]][r[b]];
        for (int e = 0; e < w.ninner; ++e)
            for (int x = 0; x < 6; ++x)
                for (int q = 0; q < 3; ++q) s[q] += g[x] * t.pair[w.inner[e]][x][q];
    }
    int room = w.bad - base;  // a lane beats the best when it is below this
    if (room <= 0) return;
    if (!below(s[0], room) && !below(s[1], room) && !below(s[2], room)) return;
    int best = 0, low = 255;
    for (int p = 0; p < 24; ++p) {
        int v = static_cast<int>(s[p / 8] >> (8 * (p % 8)) & 255);
        if (v < low) low = v, best = p;
    }
    keep(w, r, t.order[best], 4, base + low);
}

#ifdef VECTORED
// The 120 orderings of a block of five vertices in lexicographic order, 32 to
// a register of byte lanes; the lanes past the last ordering are padding.
struct lanes {
    static constexpr int k = 5;
    static constexpr int count = 120;
    static constexpr int regs = 4;
    // Lane p of at[i][q] holds the rank, among the labels left, of the label
    // that block vertex i gets in ordering 32 q + p.
    alignas(32) std::uint8_t at[k][regs][32];
    // Lane p of pair[i * 8 + j][q]: where in the pair bytes (see block5())
    // the labels of block vertices i and j in that ordering stand.
    alignas(32) std::uint8_t pair[8 * k][regs][32];
    alignas(32) std::uint8_t pad[regs][32];  // 0xff in the padding lanes
    // pick[j]: moves the pairs (j, j') with j' > j out of row j into place.
    alignas(16) std::uint8_t pick[k][16];

    std::uint8_t order[count][k];

    lanes() {
        std::uint8_t o[k];
        for (int i = 0; i < k; ++i) o[i] = static_cast<std::uint8_t>(i);
        for (int p = 0; p < count; ++p, std::next_permutation(o, o + k)) std::memcpy(order[p], o, k);
        std::memset(pair, 0x80, sizeof pair);
        for (int q = 0; q < regs; ++q)
            for (int l = 0; l < 32; ++l) {
                int p = 32 * q + l;
                for (int i = 0; i < k; ++i) at[i][q][l] = p < count ? order[p][i] : 0x80;
                for (int i = 0; i < k; ++i)
                    for (int j = i + 1; j < k; ++j)
                        if (p < count) pair[i * 8 + j][q][l] = static_cast<std::uint8_t>(pair_index(order[p][i], order[p][j], k));
                pad[q][l] = p < count ? 0 : 0xff;
            }
        std::memset(pick, 0x80, sizeof pick);
        for (int j = 0; j < k; ++j)
            for (int b = j + 1; b < k; ++b) pick[j][pair_index(j, b, k)] = static_cast<std::uint8_t>(b);
    }
};
const lanes lanes5;

// The block of five: scores all 120 orderings at once, one per byte lane, and
// keeps the first one that beats the best so far.
__attribute__((target("avx2"))) void block5(walk& w, std::uint32_t free, int base) {
    constexpr int k = lanes::k, regs = lanes::regs;
    const lanes& t = lanes5;
    int r[k];
    std::uint64_t packed = 0;
    for (int i = 0; i < k; ++i) {
        r[i] = __builtin_ctz(free);
        free &= free - 1;
        packed |= static_cast<std::uint64_t>(r[i]) << (8 * i);
    }
    // Labels are below 16 here, so one 16-byte shuffle gathers a row's k.
    // The bytes it fills from index 0 read label 1, which adds nothing.
    __m128i ranks = _mm_cvtsi64_si128(static_cast<long long>(packed));
    __m256i sum[regs];
    for (int q = 0; q < regs; ++q) sum[q] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pad[q]));
    for (int i = 0; i < k; ++i) {
        __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&w.cnt[w.tail + i])), ranks);
        __m256i cc = _mm256_broadcastsi128_si256(c);
        for (int q = 0; q < regs; ++q)
            sum[q] = _mm256_add_epi8(sum[q], _mm256_shuffle_epi8(cc, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.at[i][q]))));
    }
    if (w.ninner) {
        // Byte pair_index(a, b, 5): the labels of ranks a and b share a factor.
        __m128i m = _mm_setzero_si128();
        for (int j = 0; j + 1 < k; ++j) {
            __m128i row = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&tables.share[r[j]])), ranks);
            m = _mm_or_si128(m, _mm_shuffle_epi8(row, _mm_load_si128(reinterpret_cast<const __m128i*>(t.pick[j]))));
        }
        __m256i pairs = _mm256_broadcastsi128_si256(m);
        for (int e = 0; e < w.ninner; ++e)
            for (int q = 0; q < regs; ++q)
                sum[q] = _mm256_add_epi8(
                    sum[q], _mm256_shuffle_epi8(pairs, _mm256_load_si256(reinterpret_cast<const __m256i*>(t.pair[w.inner[e]][q]))));
    }
    __m256i low8 = sum[0];
    for (int q = 1; q < regs; ++q) low8 = _mm256_min_epu8(low8, sum[q]);
    __m128i m = _mm_min_epu8(_mm256_castsi256_si128(low8), _mm256_extracti128_si256(low8, 1));
    m = _mm_min_epu8(m, _mm_srli_epi16(m, 8));  // each word: the smaller of its two bytes
    int low = _mm_cvtsi128_si32(_mm_minpos_epu16(m)) & 0xff;
    if (base + low >= w.bad) return;
    __m256i want = _mm256_set1_epi8(static_cast<char>(low));
    for (int q = 0;; ++q) {
        unsigned hit = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(sum[q], want)));
        if (hit) {
            keep(w, r, t.order[32 * q + __builtin_ctz(hit)], k, base + low);
            return;
        }
    }
}

bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// Places vertex d with every label left in `free`, smallest first, then hands
// the rest to the block.  The depth is bounded by `most`, not by the input.
template <void (*block)(walk&, std::uint32_t, int)>
void place(walk& w, int d, std::uint32_t free, int base) {
    if (d == w.tail) {
        block(w, free, base);
        return;
    }
    const std::uint8_t* next = w.later[d];
    int many = w.nlater[d];
    for (std::uint32_t left = free; left; left &= left - 1) {
        int l = __builtin_ctz(left);
        w.lab[d] = static_cast<std::uint8_t>(l);
        for (int k = 0; k < many; ++k) w.cnt[next[k]] += tables.share[l];
        place<block>(w, d + 1, free & ~(UINT32_C(1) << l), base + w.cnt[d][l]);
        for (int k = 0; k < many; ++k) w.cnt[next[k]] -= tables.share[l];
    }
}

template <void (*block)(walk&, std::uint32_t, int)>
std::vector<std::int32_t> finish(walk& w) {
    place<block>(w, 0, (w.n == most ? 0 : UINT32_C(1) << w.n) - 1, 0);
    std::vector<std::int32_t> ans(w.ans, w.ans + w.n);
    for (auto& v : ans) ++v;
    return ans;
}

}  // namespace

std::vector<std::int32_t> previous_portable(std::int32_t n) {
    if (n < 4 || n > most) return plain(n);
    walk w;
    start(w, n, 4);
    return finish<block4>(w);
}

std::vector<std::int32_t> previous(std::int32_t n) {
#ifdef VECTORED
    if (n >= 5 && n <= 16 && have_avx2()) {
        walk w;
        start(w, n, 5);
        return finish<block5>(w);
    }
#endif
    return previous_portable(n);
}
