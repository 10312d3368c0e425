// Seeded test graphs for the benchmark and the differential test: the shapes
// of tree that data sets hold, and multigraphs with repeated edges and loops.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// splitmix64: the same sequence on every platform and standard library.
struct rng {
    std::uint64_t s;
    std::uint64_t bits() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
    std::int32_t below(std::int32_t n) { return static_cast<std::int32_t>(bits() % static_cast<std::uint64_t>(n)); }
};

const std::vector<std::string> shape_names = {"random", "path", "star", "caterpillar", "multi"};

// n - 1 edges on the vertices 1..n, each written in a random direction and
// shuffled, so that the order in the file carries no structure.
inline std::vector<std::pair<std::int32_t, std::int32_t>> shape(const std::string& kind, std::int32_t n, rng& r) {
    std::vector<std::pair<std::int32_t, std::int32_t>> e;
    // A random relabelling keeps a path or a star from always sitting on 1, 2, 3...
    std::vector<std::int32_t> name(n + 1);
    for (std::int32_t v = 1; v <= n; ++v) name[v] = v;
    for (std::int32_t v = n; v > 1; --v) std::swap(name[v], name[1 + r.below(v)]);
    std::int32_t spine = n / 2 > 0 ? n / 2 : 1;
    for (std::int32_t v = 2; v <= n; ++v) {
        std::int32_t u;
        if (kind == "path") u = v - 1;
        else if (kind == "star") u = 1;
        else if (kind == "caterpillar") u = v <= spine ? v - 1 : 1 + r.below(spine);
        else if (kind == "multi") u = 1 + r.below(n);  // any vertex: repeats and loops
        else u = 1 + r.below(v - 1);                   // random recursive tree
        e.emplace_back(name[u], name[v]);
    }
    for (auto& [a, b] : e)
        if (r.below(2)) std::swap(a, b);
    for (std::size_t i = e.size(); i > 1; --i) std::swap(e[i - 1], e[r.below(static_cast<std::int32_t>(i))]);
    return e;
}

// One case in the input format.
inline std::string text(std::int32_t n, const std::vector<std::pair<std::int32_t, std::int32_t>>& e) {
    std::string s = std::to_string(n) + "\n";
    for (auto [a, b] : e) s += std::to_string(a) + " " + std::to_string(b) + "\n";
    return s;
}
