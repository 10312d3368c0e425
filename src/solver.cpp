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

#include <algorithm>
#include <cerrno>
#include <numeric>

std::vector<std::pair<std::int32_t, std::int32_t>> edges;  // the current tree, refilled by every case

namespace {

constexpr std::size_t chunk = 1 << 16;  // bytes per read and per write

// What a token stands for, so that a message can name it.  Built for every
// token, so it is plain data; the words are only spelled out on an error.
struct place {
    enum { cases, vertices, first, second } kind;
    std::int32_t c;  // case number, from 1
    std::int32_t e;  // edge number within the case, from 1
};

std::string describe(const place& p) {
    auto c = std::to_string(p.c);
    auto e = std::to_string(p.e);
    switch (p.kind) {
    case place::cases: return "the case count";
    case place::vertices: return "the vertex count of case " + c;
    case place::first: return "the first vertex of edge " + e + " of case " + c;
    case place::second: return "the second vertex of edge " + e + " of case " + c;
    }
    return "";
}

// The token as it stands in the file, cut short and with unprintable bytes
// escaped, so that a binary file cannot garble the terminal.
std::string quote(const std::string& raw, bool cut) {
    std::string q = "\"";
    for (unsigned char ch : raw) {
        if (ch == '"' || ch == '\\') {
            q += '\\';
            q += static_cast<char>(ch);
        } else if (ch < 0x21 || ch > 0x7e) {
            static const char hex[] = "0123456789abcdef";
            q += "\\x";
            q += hex[ch >> 4];
            q += hex[ch & 15];
        } else {
            q += static_cast<char>(ch);
        }
    }
    return q + (cut ? "...\"" : "\"");
}

// The white space that formatted integer extraction skips.
bool blank(int ch) {
    return ch == ' ' || static_cast<unsigned>(ch - '\t') <= '\r' - '\t';  // \t \n \v \f \r
}

// Loads more bytes into `in`; false at the end of the data.  Kept out of
// line, so that peek() stays small enough to inline into the token loops.
__attribute__((noinline)) bool refill(input& in) {
    if (!in.file) return false;
    // Appends rather than replaces, so that the bytes of a checked data set
    // can be read a second time from memory.
    std::size_t had = in.buf.size();
    in.buf.resize(had + chunk);
    errno = 0;
    std::size_t got = std::fread(&in.buf[had], 1, chunk, in.file);
    int err = errno;
    in.buf.resize(had + got);
    // An error after a few good bytes counts too: the data may well go on.
    if (std::ferror(in.file)) throw read_failed{err ? err : EIO};
    return got > 0;
}

int peek(input& in) {
    if (in.pos == in.buf.size() && !refill(in)) return -1;
    return static_cast<unsigned char>(in.buf[in.pos]);
}

// Reads one token as a 32-bit integer: an optional sign, then decimal digits,
// then white space or the end of the data.  The token's bytes stay in the
// buffer, which only grows, so a message can quote them after the fact.
std::int32_t number(input& in, const place& p) {
    int ch;
    while (blank(ch = peek(in))) {
        in.line += ch == '\n';
        ++in.pos;
    }
    if (ch < 0) throw bad_input(in.last, "expected " + describe(p) + ", found the end of the file");
    in.last = in.line;

    std::size_t start = in.pos;
    bool neg = ch == '-', ok = true;
    if (ch == '-' || ch == '+') ++in.pos;
    std::size_t digits = 0;
    std::int64_t v = 0;  // stops growing once past the 32-bit range
    for (; (ch = peek(in)) >= 0 && !blank(ch); ++in.pos) {
        if (ch >= '0' && ch <= '9') {
            ++digits;
            if (v <= INT64_C(1) << 32) v = v * 10 + (ch - '0');
        } else {
            ok = false;
        }
    }
    if (!ok || digits == 0 || (neg ? -v < INT32_MIN : v > INT32_MAX)) {
        constexpr std::size_t shown = 24;  // longest token quoted whole
        std::size_t len = in.pos - start;
        std::string raw = in.buf.substr(start, std::min(len, shown));
        if (!ok || digits == 0) throw bad_input(in.line, "expected " + describe(p) + ", found " + quote(raw, len > shown));
        throw bad_input(in.line, "expected " + describe(p) + ", found " + raw + (len > shown ? "..." : "") +
                                     ", which is outside the 32-bit range");
    }
    return static_cast<std::int32_t>(neg ? -v : v);
}

std::int32_t count(input& in, const place& p) {
    std::int32_t v = number(in, p);
    if (v < 0) throw bad_input(in.line, "expected " + describe(p) + ", found " + std::to_string(v) + ", which is negative");
    return v;
}

std::int32_t vertex(input& in, const place& p, std::int32_t n) {
    std::int32_t v = number(in, p);
    if (v < 1 || v > n)
        throw bad_input(in.line, "vertex " + std::to_string(v) + " is outside 1.." + std::to_string(n) +
                                     " (case " + std::to_string(p.c) + ")");
    return v;
}

// Appends `v` in decimal, then a blank.
void label(std::string& s, std::int32_t v) {
    char d[12];
    char* q = d + sizeof d;
    *--q = ' ';
    do *--q = static_cast<char>('0' + v % 10);
    while (v /= 10);
    s.append(q, d + sizeof d);
}

}  // namespace

input from_text(std::string text) {
    input in;
    in.buf = std::move(text);
    return in;
}

input from_file(std::FILE* f) {
    input in;
    in.file = f;
    return in;
}

void flush(output& out) {
    if (!out.file || out.buf.empty()) return;
    errno = 0;
    std::size_t put = std::fwrite(out.buf.data(), 1, out.buf.size(), out.file);
    if (put != out.buf.size() || std::fflush(out.file) != 0) throw write_failed{errno ? errno : EIO};
    out.buf.clear();
}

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

std::int32_t load(input& in, std::int32_t c) {
    std::int32_t n = count(in, {place::vertices, c, 0});
    // Grown edge by edge, never sized from n: a false count costs nothing
    // until the edges behind it are really there.
    edges.clear();
    for (std::int32_t i = 1; i < n; ++i) {
        std::int32_t u = vertex(in, {place::first, c, i}, n);
        std::int32_t v = vertex(in, {place::second, c, i}, n);
        edges.emplace_back(u, v);
    }
    return n;
}

void solve(input& in, output& out, std::int32_t c) {
    std::int32_t n = load(in, c);
    for (std::int32_t v : search(n)) label(out.buf, v);
    out.buf += '\n';
    if (out.buf.size() >= chunk) flush(out);
}

void read(input& in, output& out) {
    std::int32_t t = count(in, {place::cases, 0, 0});
    for (std::int32_t c = 1; c <= t; ++c) solve(in, out, c);
}

void check(input& in) {
    std::int32_t t = count(in, {place::cases, 0, 0});
    for (std::int32_t c = 1; c <= t; ++c) load(in, c);
}
