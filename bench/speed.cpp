// Times treelabel against the straightforward program (iostream input and
// output, std::next_permutation and badd on every labelling) in one run, as
// whole processes on the same data sets, and against a bare
// std::next_permutation loop that scores nothing, and times the portable walk
// (the one used where there is no AVX2) in process.  Also checks that both
// programs write the same answers.
//
//   speed [FIRST [LAST [SHAPE [SMALL]]]]
//
// measures n = FIRST..LAST (default 8..12) on random trees of SHAPE (default
// random), then a data set of SMALL trees of 4 vertices (default 300000; 0
// skips it).

#include "shapes.h"
#include "solver.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Wall time of one run of `bin` in `dir`; exits if the program fails.
double once(const char* bin, const fs::path& dir) {
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(bin, bin, static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    double t = now() - t0;
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "speed: %s failed in %s\n", bin, dir.c_str());
        std::exit(1);
    }
    return t;
}

// The fastest of a few runs: runs are repeated while they are short, since a
// short run is the one most at the mercy of other work on the machine.
double timed(const char* bin, const fs::path& dir) {
    double best = once(bin, dir), total = best;
    for (int k = 1; k < 7 && total < 1.0; ++k) {
        double t = once(bin, dir);
        total += t;
        best = std::min(best, t);
    }
    return best;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Two directories holding the same data set, one per program.
struct pair_of_runs {
    fs::path fast, slow;
};

pair_of_runs lay(const fs::path& root, const std::string& name, const std::string& data) {
    pair_of_runs d{root / (name + "-treelabel"), root / (name + "-straightforward")};
    for (const auto& p : {d.fast, d.slow}) {
        fs::create_directories(p);
        std::ofstream(p / "tree.02.in", std::ios::binary) << data;
    }
    return d;
}

bool same(const pair_of_runs& d) { return slurp(d.fast / "tree.02.out") == slurp(d.slow / "tree.02.out"); }

// ns per permutation of a loop that only steps std::next_permutation, run
// often enough for small n to be measurable.
double bare(int n) {
    std::vector<std::int32_t> p(n);
    std::iota(p.begin(), p.end(), 1);
    long count = 0;
    std::int64_t sink = 0;
    double t0 = now(), t;
    do {
        do {
            ++count;
            sink += p[n - 1];
        } while (std::next_permutation(p.begin(), p.end()));
    } while ((t = now() - t0) < 0.2);
    if (sink == 42) std::puts("");  // keeps the loop from being optimised away
    return t / count * 1e9;
}

// ns per labelling of portable() on the tree of n vertices in `e`.
double portable_walk(int n, const std::vector<std::pair<std::int32_t, std::int32_t>>& e, double labellings) {
    edges = e;
    double t0 = now();
    auto ans = portable(n);
    double t = now() - t0;
    if (ans.empty()) std::puts("");
    return t / labellings * 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    int first = argc > 1 ? std::atoi(argv[1]) : 8;
    int last = argc > 2 ? std::atoi(argv[2]) : 12;
    std::string kind = argc > 3 ? argv[3] : "random";
    long small = argc > 4 ? std::atol(argv[4]) : 300000;
    if (first < 1 || last > 16 || first > last || std::find(shape_names.begin(), shape_names.end(), kind) == shape_names.end()) {
        std::fprintf(stderr, "usage: speed [FIRST [LAST [SHAPE [SMALL]]]] with 1 <= FIRST <= LAST <= 16\n");
        return 2;
    }
    std::string t = (fs::temp_directory_path() / "treelabel-speed-XXXXXX").string();
    fs::path root = mkdtemp(&t[0]);
    bool match = true;

    std::printf("time per tree and per labelling, treelabel against the straightforward program and a bare\n"
                "std::next_permutation loop (np); %s trees\n\n", kind.c_str());
    std::printf("%3s %6s %14s %14s %10s %10s %8s %8s %8s %9s\n", "n", "trees", "treelabel", "straightfwd", "ns/label",
                "ns/label", "ratio", "np ns", "np/ours", "portable");
    rng r{1};
    for (int n = first; n <= last; ++n) {
        double labellings = 1;
        for (int k = 2; k <= n; ++k) labellings *= k;
        // Enough trees that the straightforward program runs for a second or so.
        long trees = std::max(1L, static_cast<long>(1e7 / labellings));
        std::string data = std::to_string(trees) + "\n";
        auto first_tree = shape(kind, n, r);
        data += text(n, first_tree);
        for (long c = 1; c < trees; ++c) data += text(n, shape(kind, n, r));
        auto d = lay(root, "n" + std::to_string(n), data);
        double fast = timed(TREELABEL_BIN, d.fast), slow = timed(PLAIN_BIN, d.slow);
        match = match && same(d);
        double per = labellings * trees;
        double np = bare(n);
        double port = portable_walk(n, first_tree, labellings);
        std::printf("%3d %6ld %12.3g s %12.3g s %10.3f %10.1f %7.0fx %8.2f %7.1fx %9.2f\n", n, trees, fast / trees,
                    slow / trees, fast / per * 1e9, slow / per * 1e9, slow / fast, np, np / (fast / per * 1e9), port);
        std::fflush(stdout);
    }

    if (small > 0) {
        std::string data = std::to_string(small) + "\n";
        for (long c = 0; c < small; ++c) data += text(4, shape("random", 4, r));
        auto d = lay(root, "small", data);
        double fast = timed(TREELABEL_BIN, d.fast), slow = timed(PLAIN_BIN, d.slow);
        match = match && same(d);
        std::printf("%ld trees of 4 vertices: treelabel %.3f s, straightforward %.3f s, %.1fx faster\n", small, fast, slow,
                    slow / fast);
    }
    std::printf("answers %s\n", match ? "identical" : "DIFFER");
    fs::remove_all(root);
    return match ? 0 : 1;
}
