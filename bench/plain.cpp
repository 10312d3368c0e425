// The straightforward program, for comparison: iostream input and output, and
// the solver's plain walk: std::next_permutation and badd on every labelling.
// It runs in the current directory, like treelabel.

#include "solver.h"

#include <cstdio>
#include <iostream>

int main() {
    if (!std::freopen("tree.02.in", "r", stdin) || !std::freopen("tree.02.out", "w", stdout)) return 1;
    std::int32_t t;
    std::cin >> t;
    while (t-- > 0) {
        std::int32_t n;
        std::cin >> n;
        edges.clear();
        for (std::int32_t i = 1; i < n; ++i) {
            std::int32_t u, v;
            std::cin >> u >> v;
            edges.emplace_back(u, v);
        }
        for (std::int32_t v : plain(n)) std::cout << v << ' ';
        std::cout << '\n';
    }
    return 0;
}
