// Writes a data set to stdout: gen N SHAPE SEED [CASES]
// SHAPE is random, path, star, caterpillar or multi (repeated edges and loops).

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
    std::int32_t n = std::atoi(argv[1]);
    std::string kind = argv[2];
    if (n < 0 || std::find(shape_names.begin(), shape_names.end(), kind) == shape_names.end()) {
        std::fprintf(stderr, "gen: bad size or shape\n");
        return 2;
    }
    rng r{std::strtoull(argv[3], nullptr, 10)};
    long cases = argc == 5 ? std::atol(argv[4]) : 1;
    std::string out = std::to_string(cases) + "\n";
    for (long c = 0; c < cases; ++c) out += text(n, shape(kind, n, r));
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
