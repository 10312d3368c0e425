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

#include "progress.h"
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
    char t[most + 1][4];
    label_texts() {
        for (int v = 1; v <= most; ++v) {
            char* q = t[v];
            if (v >= 10) *q++ = static_cast<char>('0' + v / 10);
            *q++ = static_cast<char>('0' + v % 10);
            *q++ = ' ';
            t[v][3] = static_cast<char>(q - t[v]);
        }
    }
};
const label_texts texts;

// Answer lines gathered a few kilobytes at a time before they join `out`,
// so that a line of a tiny tree costs no call.
struct lines {
    std::string& out;
    char b[1 << 13];
    std::size_t len = 0;
    explicit lines(std::string& o) : out(o) {}
    void flush() {
        out.append(b, len);
        len = 0;
    }
    // Appends the answer line of the labels lab[0..n), each from 1 to `most`.
    void add(const std::uint8_t* lab, std::int32_t n) {
        if (len > sizeof b - (3 * most + 1)) flush();
        char* q = b + len;
        for (std::int32_t i = 0; i < n; ++i) {
            const char* t = texts.t[lab[i]];
            std::memcpy(q, t, 3);
            q += t[3];
        }
        *q++ = '\n';
        len = static_cast<std::size_t>(q - b);
    }
    // The same for up to eight labels, each below 10: every label a digit
    // and a blank, made for all eight at once.
    void add_short(const std::uint8_t* lab, std::int32_t n) {
        if (len > sizeof b - (2 * small_most + 1)) flush();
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

// The next packed number, a number below 128 read here.
std::int32_t next(const std::string& packed, std::size_t& at) {
    auto b = static_cast<unsigned char>(packed[at]);
    if (b < 0x80) return ++at, b;
    return static_cast<std::int32_t>(unpack(packed, at));
}

// The edge of each edge byte (see edge_byte()).
struct edge_bytes {
    std::pair<std::int32_t, std::int32_t> e[64];
    edge_bytes() {
        for (int b = 0; b < 64; ++b) e[b] = {(b & 7) + 1, (b >> 3) + 1};
    }
};
const edge_bytes edge_of;

// Reads the case of up to small_most vertices at p[at] into `edges`, moves
// `at` past it and adds its answer line to `to`.
inline void answer_small(const unsigned char* p, std::size_t& at, lines& to) {
    std::int32_t n = p[at];
    p += at + 1;
    at += n > 0 ? static_cast<std::size_t>(n) : 1;
    std::size_t m = n > 0 ? static_cast<std::size_t>(n - 1) : 0;
    if (edges.size() != m) edges.resize(m);
    auto e = edges.data();
    for (std::size_t i = 0; i < m; ++i) e[i] = edge_of.e[p[i] & 63];
    std::uint8_t lab[most];
    std::memset(lab, 0, 8);
    search_into(edges, n, lab);
    to.add_short(lab, n);
}

// Reads the case at `at` into `edges`, moves `at` past it and adds its
// answer line to `to`.
__attribute__((noinline)) void answer(const dataset& d, std::size_t& at, lines& to, const ticker* t = nullptr) {
    auto p = reinterpret_cast<const unsigned char*>(d.packed.data());
    if (p[at] <= small_most) return answer_small(p, at, to);
    std::int32_t n = next(d.packed, at);
    edges.clear();
    for (std::int32_t i = 1; i < n; ++i) {
        std::int32_t u = next(d.packed, at);
        std::int32_t v = next(d.packed, at);
        edges.emplace_back(u, v);
    }
    if (n <= most) {
        std::uint8_t lab[most];
        search_into(edges, n, lab, t);
        to.add(lab, n);
        return;
    }
    // Past what the fast walk takes, every labelling is scored on its own.
    to.flush();
    for (std::int32_t v : plain(n)) label(to.out, v);
    to.out += '\n';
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

// Declared in test_hooks.h for the tests, which this file does not include: the
// program itself solves whole data sets only, through read().
void solve(const dataset& d, std::size_t& at, std::string& out) {
    lines to(out);
    answer(d, at, to);
    to.flush();
}

namespace {

// The length of the answer lines of the cases in `d` up to `most` vertices:
// 2n + 1 bytes for n labels below 10, 3n - 8 from 10 on.  Below 128 vertices
// every number of a case packs into one byte, and every edge up to small_most,
// so a case is skipped whole.
std::size_t answer_length(const dataset& d) {
    std::size_t at = 0, length = 0;
    for (std::int32_t c = 0; c < d.t; ++c) {
        std::int32_t n = next(d.packed, at);
        if (n <= small_most) at += n > 0 ? static_cast<std::size_t>(n - 1) : 0;
        else if (n < 128) at += 2 * static_cast<std::size_t>(n - 1);
        else
            for (std::int32_t i = 1; i < n; ++i) next(d.packed, at), next(d.packed, at);
        if (n <= most) length += static_cast<std::size_t>(n < 10 ? 2 * n + 1 : 3 * n - 8);
    }
    return length;
}

}  // namespace

namespace {

// The vertex count of the case at `at`.
std::int32_t size_at(const dataset& d, std::size_t at) {
    auto b = static_cast<unsigned char>(d.packed[at]);
    return b <= small_most ? b : next(d.packed, at);
}

// Moves `at` past the case there.
void skip(const dataset& d, std::size_t& at) {
    std::int32_t n = next(d.packed, at);
    if (n <= small_most) at += n > 0 ? static_cast<std::size_t>(n - 1) : 0;
    else
        for (std::int32_t i = 1; i < n; ++i) next(d.packed, at), next(d.packed, at);
}

// The case loop of a run long enough to show on a terminal.
void answer_shown(const dataset& d, lines& to, progress& p) {
    struct erased {
        progress& p;
        ~erased() { erase(p); }
    } guard{p};
    ticker t{tick, &p};
    std::size_t at = 0;
    for (std::int32_t c = 0; c < d.t; ++c) {
        case_starts(p, c + 1, size_at(d, at));
        answer(d, at, to, &t);
        case_ends(p);
    }
}

}  // namespace

std::string read(input& in, progress* shown) {
    dataset d = load(in);
    std::string out;
    // Grown once, not doubled from nothing, which for millions of tiny trees
    // would copy their answers a few times over.  A case of n vertices packs
    // into n bytes up to small_most, its answer taking 2n + 1, and from there
    // up to 32 vertices into 2n - 1 bytes, its answer taking at most 3n - 8:
    // twice the packed bytes and one a case hold the answers.  Where that
    // bound is large, the lengths are counted instead, so that no more is
    // reserved than written.
    std::size_t room = 2 * d.packed.size() + static_cast<std::size_t>(d.t) + 16;
    out.reserve(room < std::size_t{1} << 26 ? room : answer_length(d));
    lines to(out);
    auto each = [&d](auto f) {
        for (std::size_t at = 0; at < d.packed.size(); skip(d, at)) f(size_at(d, at));
    };
    if (shown && plan(*shown, d.t, each)) {
        answer_shown(d, to, *shown);
    } else {
        std::size_t at = 0;
        auto p = reinterpret_cast<const unsigned char*>(d.packed.data());
        for (std::int32_t c = 0; c < d.t; ++c) {
            if (p[at] <= small_most) answer_small(p, at, to);
            else answer(d, at, to);
        }
    }
    to.flush();
    return out;
}
