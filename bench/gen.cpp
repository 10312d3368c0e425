// Writes a data set to stdout: gen N SHAPE SEED [CASES]
// SHAPE is random, path, star, caterpillar or multi (repeated edges and loops).
// N may be a range FIRST-LAST: each tree's size is drawn from it.

#include "shapes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: gen N SHAPE SEED [CASES]\n");
        return 2;
    }
    std::string size = argv[1];
    std::int32_t n = std::atoi(argv[1]), last = n;
    if (size.find('-') != std::string::npos) last = std::atoi(size.c_str() + size.find('-') + 1);
    std::string kind = argv[2];
    if (n < 0 || last < n || std::find(shape_names.begin(), shape_names.end(), kind) == shape_names.end()) {
        std::fprintf(stderr, "gen: bad size or shape\n");
        return 2;
    }
    rng r{std::strtoull(argv[3], nullptr, 10)};
    long cases = argc == 5 ? std::atol(argv[4]) : 1;
    std::string out = std::to_string(cases) + "\n";
    for (long c = 0; c < cases; ++c) {
        std::int32_t m = last > n ? n + r.below(last - n + 1) : n;
        out += text(m, shape(kind, m, r));
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
