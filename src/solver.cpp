// Each tree of n vertices gets the labels 1..n, one per vertex, and an edge is
// bad when its two end labels share a factor (gcd above 1).  For every tree we
// score all n! labellings in lexicographic order and keep the first one with
// the fewest bad edges.
//
// Worked example: the tree 4 with edges 1 2, 2 4, 1 3.  The ascending
// labelling 1 2 3 4 puts 2 and 4 on the edge 2-4, one bad edge; the next one,
// 1 2 4 3, has none, and nothing later beats 0, so the answer line is
// "1 2 4 3 " followed by a line feed.

#include "solver.h"

#include "cases.h"
#include "progress.h"
#include "test_hooks.h"
#include "walk/search.h"

#include <algorithm>
#include <cstring>
#include <numeric>

std::vector<std::pair<std::int32_t, std::int32_t>> edges;  // the current tree, refilled by every case

namespace {

// Appends `v` in decimal, then a blank.
void label(std::string& s, std::int32_t v) {
    char d[12];
    char* q = d + sizeof d;
    *--q = ' ';
    do *--q = static_cast<char>('0' + v % 10);
    while (v /= 10);
    s.append(q, d + sizeof d);
}

// "1 " to "32 ", the labels the fast walk gives, each as its text and then
// its length in the last byte.
struct label_texts {
    char of[most + 1][4];
    label_texts() {
        for (int v = 1; v <= most; ++v) {
            char* q = of[v];
            if (v >= 10) *q++ = static_cast<char>('0' + v / 10);
            *q++ = static_cast<char>('0' + v % 10);
            *q++ = ' ';
            of[v][3] = static_cast<char>(q - of[v]);
        }
    }
};
const label_texts texts;

// Answer lines gathered a few kilobytes at a time before they join `out`,
// so that a line of a tiny tree costs no call.
struct line_buffer {
    static constexpr std::size_t size = 1 << 13;  // bytes gathered: a few pages
    std::string& out;
    char b[size];
    std::size_t len = 0;
    explicit line_buffer(std::string& o) : out(o) {}
    void flush() {
        out.append(b, len);
        len = 0;
    }
    // Appends the answer line of the labels lab[0..n), each from 1 to `most`.
    void append(const std::uint8_t* lab, std::int32_t n) {
        if (len > size - (3 * most + 1)) flush();
        char* q = b + len;
        for (std::int32_t i = 0; i < n; ++i) {
            const char* t = texts.of[lab[i]];
            std::memcpy(q, t, 3);
            q += t[3];
        }
        *q++ = '\n';
        len = static_cast<std::size_t>(q - b);
    }
    // The same for the labels of a small case, each below 10: every label a
    // digit and a blank, made for all eight at once.
    void append_small(const std::uint8_t* lab, std::int32_t n) {
        static_assert(small_most == 8, "the labels of a small case are one 64-bit word");
        if (len > size - (2 * small_most + 1)) flush();
        auto q = reinterpret_cast<unsigned char*>(b + len);
        std::uint64_t all;
        std::memcpy(&all, lab, sizeof all);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        all = __builtin_bswap64(all);
#endif
        for (int half = 0; half < (n > 4 ? 2 : 1); ++half) {
            std::uint64_t x = all >> (32 * half) & 0xffffffffu;
            x = (x | x << 16) & 0x0000ffff0000ffffu;
            x = (x | x << 8) & 0x00ff00ff00ff00ffu;
            x |= 0x2030203020302030u;  // '0' on each label, a blank after it
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
            x = __builtin_bswap64(x);
#endif
            std::memcpy(q + 8 * half, &x, sizeof x);
        }
        q[2 * n] = '\n';
        len += static_cast<std::size_t>(2 * n + 1);
    }
};

// A case's answer line, by the walk walk_case() picks for its tree (see
// walk/ladder.h).  A small case is read apart and its line made apart
// (cases.h, append_small()), not its walk: the case loop reads it inline, as
// most cases of a large data set are small and cost little else.

// Reads the small case at `cases` into `edges` and adds its answer line to
// `to`.
inline void answer_small(unpacker& cases, line_buffer& to) {
    static_assert(small_most <= most, "a small case is never past the fast walks");
    std::int32_t n = cases.small_case(edges);
    std::uint8_t lab[most];
    std::memset(lab, 0, sizeof(std::uint64_t));  // the word append_small() reads
    walk_case(edges, n, lab);
    to.append_small(lab, n);
}

// Reads the case at `cases` into `edges`, adds its answer line to `to`, and
// returns where the next case begins.  The unpacker goes in and out by
// value, so that the case loop's stays in registers.
__attribute__((noinline)) unpacker answer(unpacker cases, line_buffer& to, const ticker* t = nullptr) {
    if (cases.small()) {
        answer_small(cases, to);
        return cases;
    }
    std::int32_t n = cases.large_case(edges);
    std::uint8_t lab[most];
    if (walk_case(edges, n, lab, t) != rung::plain_walk) {
        to.append(lab, n);
        return cases;
    }
    to.flush();
    for (std::int32_t v : plain(n)) label(to.out, v);
    to.out += '\n';
    return cases;
}

}  // namespace

std::int32_t badd(const std::vector<std::int32_t>& tmp) {
    std::int32_t bad = 0;
    for (auto [a, b] : edges) {
        std::int32_t x = tmp[a - 1], y = tmp[b - 1];
        while (y != 0) {
            std::int32_t r = x % y;
            x = y;
            y = r;
        }
        bad += x > 1;
    }
    return bad;
}

std::vector<std::int32_t> plain(std::int32_t n) {
    std::vector<std::int32_t> tmp(n), ans;
    std::iota(tmp.begin(), tmp.end(), 1);
    std::int32_t bad = n;  // above any count n - 1 edges can reach
    do {
        std::int32_t cnt = badd(tmp);
        if (cnt < bad) {
            ans = tmp;
            bad = cnt;
        }
    } while (std::next_permutation(tmp.begin(), tmp.end()));
    return ans;
}

namespace {

// The case loop of a run long enough to show on a terminal.
void answer_shown(const dataset& d, line_buffer& to, progress& p) {
    struct erased {
        progress& p;
        ~erased() { erase(p); }
    } guard{p};
    ticker t{tick, &p};
    unpacker cases(d);
    for (std::int32_t c = 0; c < d.t; ++c) {
        case_starts(p, c + 1, cases.vertices());
        cases = answer(cases, to, &t);
        case_ends(p);
    }
}

}  // namespace

namespace treelabel {

void solve(const dataset& d, std::size_t& at, std::string& out) {
    line_buffer to(out);
    unpacker cases = answer(unpacker(d, at), to);
    to.flush();
    at = cases.position();
}

std::string read(input& in, progress* shown) {
    dataset d = load(in);
    std::string out;
    // Grown once, not doubled from nothing, which for millions of tiny trees
    // would copy their answers a few times over.
    out.reserve(answer_room(d));
    line_buffer to(out);
    auto each = [&d](auto f) {
        unpacker cases(d);
        for (std::int32_t c = 0; c < d.t; ++c, cases.skip_case()) f(cases.vertices());
    };
    if (shown && plan(*shown, d.t, each)) {
        answer_shown(d, to, *shown);
    } else {
        unpacker cases(d);
        for (std::int32_t c = 0; c < d.t; ++c) {
            if (cases.small()) answer_small(cases, to);
            else cases = answer(cases, to);
        }
    }
    to.flush();
    return out;
}

}  // namespace treelabel
