// Measures the cost model's weights (see `weights` in src/walk/walk.h) in
// every kind of code this processor runs, and prints each kind's as its
// file takes them (src/walk/avx512.cpp and avx2.cpp; SSSE3's and SSE2's go
// to src/walk/shared_weights.h, as NEON and the generic code take them too):
//
//   weights [ROUNDS]
//
// Each weight is a difference of times per set between two crafted blocks
// that differ in one thing only: an edge inside the lane part, a row to look
// up, a crossing edge... Every block comes after one placed vertex with no
// edge and no labelling of it can beat the best, so that its sets are scored
// as most sets are, in nibbles, and only whether one reaches 0 is kept.  A
// time is the fastest of ROUNDS rounds (default 7), the blocks taking turns
// within a round, each round long enough (20 ms a block) for the clock.
// Times are in tenths of a nanosecond per set on this machine; the model
// only compares them with each other, within one kind.

#include "walk/hooks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A block of x broadcast vertices, its positions 0..x-1, and the five lane
// vertices after them, its edges as pairs of positions, and the positions
// whose rows are not all zero.
struct crafted {
    const char* what;
    int x;
    std::vector<std::pair<int, int>> edges;
    std::vector<int> rows;
};

// The walk set up for block b after vertex 1, which takes the largest label:
// its labels are the bits of `free`.
struct ready {
    walk w;
    std::uint32_t free;
};

void set_up(const crafted& b, ready& r) {
    int k = b.x + lane_size, n = k + 1;
    graph tree;
    for (auto [u, v] : b.edges) tree.emplace_back(u + 2, v + 2);
    start(r.w, tree, n, split{b.x, (1u << b.x) - 1});
    for (int pos : b.rows)
        for (int l = 0; l < most; ++l) r.w.cnt[r.w.tail + pos][l] = static_cast<std::uint8_t>(l % 2 == 0);
    r.w.lab[0] = static_cast<std::uint8_t>(n - 1);
    r.w.bad = 0;  // nothing beats it: the usual block
    r.free = ((1u << n) - 1) & ~(1u << (n - 1));
}

// Seconds per set of block r in code c, once.
double per_set(ready& r, kind c) {
    int sets = tables.nsub[r.w.k];
    long reps = 1;
    for (;;) {
        double t0 = now();
        for (long i = 0; i < reps; ++i) block_with(r.w, r.free, 0, c);
        double t = now() - t0;
        if (t > 0.02) return t / static_cast<double>(reps * sets);
        reps *= 2;
    }
}

// Every block the weights need for a broadcast part of x vertices: the
// lane part's positions are x..x+4.
std::vector<crafted> blocks(int x) {
    int l = x;  // the lane part's first position
    std::vector<crafted> all = {
        {"set", x, {}, {}},
        {"lane row", x, {}, {l}},
        {"two lane rows", x, {}, {l, l + 1}},
        {"lane edge", x, {{l, l + 1}}, {}},
        {"two lane edges", x, {{l, l + 1}, {l + 2, l + 3}}, {}},
        {"broadcast row", x, {}, {0}},
    };
    if (x >= 2) all.push_back({"broadcast edge", x, {{0, 1}}, {}});
    if (x >= 3) all.push_back({"two broadcast edges", x, {{0, 1}, {1, 2}}, {}});
    for (int d = 1; d <= x; ++d) {
        crafted b{"fold", x, {}, {}};
        for (int q = 0; q < d; ++q) b.edges.emplace_back(q, l);
        all.push_back(b);
    }
    all.push_back({"two crossing edges", x, {{0, l}, {0, l + 1}}, {}});
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: weights [ROUNDS]\n");
        return 2;
    }
    std::printf("Tenths of a ns per set, the fastest of %d rounds; each kind's weights as its file takes them.\n", rounds);
    for (kind c : {kind::base, kind::ssse3, kind::avx2, kind::avx512}) {
        if (!runs(c)) continue;
        weights w{};
        double look = 0, pairs = 0;
        int looks = 0;
        for (int x = 3; x <= broadcast_most; ++x) {
            auto all = blocks(x);
            std::vector<ready> set(all.size());
            std::vector<double> best(all.size(), 1e300);
            for (std::size_t i = 0; i < all.size(); ++i) set_up(all[i], set[i]);
            for (int r = 0; r < rounds; ++r)
                for (std::size_t i = 0; i < all.size(); ++i) best[i] = std::min(best[i], per_set(set[i], c));
            auto tenths = [&](const char* what, int nth = 0) {
                for (std::size_t i = 0; i < all.size(); ++i)
                    if (std::strcmp(all[i].what, what) == 0 && nth-- == 0) return best[i] * 1e10;
                return 0.0;
            };
            // A further lookup costs less than the first in a part, which
            // takes the place of clearing its lanes: each weight is a further
            // one, the first lookup's and the table's cost the rest.
            auto at_least = [](double t) { return static_cast<int>(std::max(t, 0.0) + 0.5); };
            double base = tenths("set");
            w.set[x] = at_least(base);
            double further = (tenths("two lane rows") - tenths("lane row") + tenths("two lane edges") - tenths("lane edge")) / 2;
            look += further;
            pairs += tenths("lane edge") - base - further;
            ++looks;
            double wide = tenths("two broadcast edges") - tenths("broadcast edge");
            w.broadcast[x] = at_least(wide);
            w.broadcast_pairs[x] = at_least(tenths("broadcast edge") - base - wide);
            // A crossing vertex more costs at least what a crossing edge more
            // of one vertex does: the same lookups, and a fold level more.
            w.crossing[x] = at_least(tenths("two crossing edges") - tenths("fold"));
            for (int d = 1; d <= x; ++d)
                w.fold[x][d] = std::max(w.fold[x][d - 1] + w.crossing[x], at_least(tenths("fold", d - 1) - base));
            std::printf("%-8s x=%d:", kind_name(c), x);
            for (std::size_t i = 0; i < all.size(); ++i) std::printf(" %s %.0f,", all[i].what, best[i] * 1e10 - (i ? base : 0));
            std::printf(" a second crossing edge %.0f\n", tenths("two crossing edges") - tenths("fold"));
        }
        w.look = static_cast<int>(std::max(look / looks, 1.0) + 0.5);
        w.pairs = static_cast<int>(std::max(pairs / looks, 0.0) + 0.5);
        auto row = [](const int* v, int from, int to) {
            std::string r = "{";
            for (int i = from; i <= to; ++i) r += (i > from ? ", " : "") + std::to_string(v[i]);
            return r + "}";
        };
        std::printf("%s weights:\n    {%s,\n     {{}, {}, {}", kind_name(c), row(w.set, 0, broadcast_most).c_str());
        for (int x = 3; x <= broadcast_most; ++x) std::printf(",\n      %s", row(w.fold[x], 0, x).c_str());
        std::printf("},\n     %d, %d, %s, %s,\n     %s}\n", w.look, w.pairs, row(w.broadcast, 0, broadcast_most).c_str(),
                    row(w.broadcast_pairs, 0, broadcast_most).c_str(), row(w.crossing, 0, broadcast_most).c_str());
        std::fflush(stdout);
    }
    return 0;
}
