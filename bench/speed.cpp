// Times treelabel against the straightforward program (iostream input and
// output, std::next_permutation and badd on every labelling) in one run, as
// whole processes on the same data sets, and times each walk of the solver in
// process on the same trees: the one search() runs here and the portable walk
// (the one used where there is no AVX2).  Also checks
// that both programs, and all the walks, give the same answers.
//
//   speed [FIRST [LAST [SHAPE [SMALL [SLOWEST]]]]]
//
// measures n = FIRST..LAST (default 8..12) on trees of SHAPE (default random;
// "all" runs every shape in turn), then a data set of SMALL trees of 4
// vertices (default 300000; 0 skips it).  The straightforward program runs
// only up to n = SLOWEST (default 11), and on only as many of the trees as
// it scores in a second or two: past that it takes minutes, and its rate per
// labelling hardly changes with n.  With SPEED_AGAINST naming
// another treelabel binary, that one is timed as a whole process too.

#include "shapes.h"
#include "walk.h"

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

// Two directories holding the same data set, one per program (the
// straightforward one may get only the first few trees of it).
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
    // The clock is read every 2^20 steps, not once per full cycle, which
    // past n = 12 would take minutes.
    do {
        for (int k = 0; k < 1 << 20; ++k) {
            ++count;
            sink += p[n - 1];
            std::next_permutation(p.begin(), p.end());
        }
    } while ((t = now() - t0) < 0.2);
    if (sink == 42) std::puts("");  // keeps the loop from being optimised away
    return t / count * 1e9;
}

// ns per labelling of `walk` in process over the trees `g` of n vertices;
// sets `ok` false when an answer differs from `want`.
double in_process(std::vector<std::int32_t> (*walk)(const graph&, std::int32_t), int n, const std::vector<graph>& g,
                  const std::vector<std::vector<std::int32_t>>& want, bool& ok, double labellings) {
    double t0 = now();
    for (std::size_t c = 0; c < g.size(); ++c) {
        if (walk(g[c], n) != want[c]) ok = false;
    }
    return (now() - t0) / (labellings * static_cast<double>(g.size())) * 1e9;
}

// One row of the table: n vertices, trees of shape `kind`.
bool measure(int n, const std::string& kind, rng& r, const fs::path& root, int slowest, const char* against) {
    double labellings = 1;
    for (int k = 2; k <= n; ++k) labellings *= k;
    // Enough trees that treelabel runs for a good part of a second, so
    // that starting the process counts for little; the straightforward
    // program gets the first few of them, enough for a second or so.
    long trees = std::max(1L, static_cast<long>(std::min(1e6, 1e9 / labellings)));
    long few = std::max(1L, static_cast<long>(std::min(static_cast<double>(trees), 2e7 / labellings)));
    std::vector<graph> g;
    std::string data, head;
    for (long c = 0; c < trees; ++c) {
        g.push_back(shape(kind, n, r));
        data += text(n, g.back());
        if (c + 1 == few) head = data;
    }
    auto d = lay(root, kind + "-n" + std::to_string(n), std::to_string(trees) + "\n" + data);
    std::ofstream(d.slow / "tree.02.in", std::ios::binary) << std::to_string(few) + "\n" + head;
    bool ok = true;
    double per = labellings * static_cast<double>(trees);
    double fast = timed(TREELABEL_BIN, d.fast) / per * 1e9;
    double other = against ? timed(against, d.fast) / per * 1e9 : 0;
    std::string answers = slurp(d.fast / "tree.02.out");
    double slow = 0;
    if (n <= slowest) {
        slow = timed(PLAIN_BIN, d.slow) / (labellings * static_cast<double>(few)) * 1e9;
        std::string theirs = slurp(d.slow / "tree.02.out");
        ok = ok && answers.compare(0, theirs.size(), theirs) == 0;
    }
    std::vector<std::vector<std::int32_t>> want;
    for (auto& e : g) want.push_back(search(e, n));
    double now_walk = in_process(vectored, n, g, want, ok, labellings);
    double port = in_process(portable, n, g, want, ok, labellings);
    double np = bare(n);
    std::printf("%-12s %3d %6ld %10.4f", kind.c_str(), n, trees, fast);
    if (against) std::printf(" %10.4f", other);
    std::printf(" %10.4f %10.4f", now_walk, port);
    if (n <= slowest) std::printf(" %10.1f %9.0fx", slow, slow / fast);
    else std::printf(" %10s %10s", "-", "-");
    std::printf(" %8.2f %s\n", np, ok ? "" : "ANSWERS DIFFER");
    std::fflush(stdout);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    int first = argc > 1 ? std::atoi(argv[1]) : 8;
    int last = argc > 2 ? std::atoi(argv[2]) : 12;
    std::string kind = argc > 3 ? argv[3] : "random";
    long small = argc > 4 ? std::atol(argv[4]) : 300000;
    int slowest = argc > 5 ? std::atoi(argv[5]) : 11;
    const char* against = std::getenv("SPEED_AGAINST");
    std::vector<std::string> kinds = {kind};
    if (kind == "all") kinds = shape_names;
    if (first < 1 || last > 16 || first > last ||
        (kind != "all" && std::find(shape_names.begin(), shape_names.end(), kind) == shape_names.end())) {
        std::fprintf(stderr, "usage: speed [FIRST [LAST [SHAPE|all [SMALL [SLOWEST]]]]] with 1 <= FIRST <= LAST <= 16\n");
        return 2;
    }
    std::string t = (fs::temp_directory_path() / "treelabel-speed-XXXXXX").string();
    fs::path root = mkdtemp(&t[0]);
    bool match = true;

    std::printf("ns per labelling.  Whole process: treelabel%s and the straightforward program\n"
                "(straightfwd).  In process: the %s walk that search() runs here (walk) and the\n"
                "portable walk.  np: a bare std::next_permutation loop.\n\n",
                against ? ", the binary in SPEED_AGAINST (against)" : "", walk_name(16));
    std::printf("%-12s %3s %6s %10s", "shape", "n", "trees", "treelabel");
    if (against) std::printf(" %10s", "against");
    std::printf(" %10s %10s %10s %10s %8s\n", "walk", "portable", "straightfwd", "ratio", "np");
    rng r{1};
    for (const auto& k : kinds)
        for (int n = first; n <= last; ++n) match = measure(n, k, r, root, slowest, against) && match;

    if (small > 0) {
        std::string data = std::to_string(small) + "\n";
        for (long c = 0; c < small; ++c) data += text(4, shape("random", 4, r));
        auto d = lay(root, "small", data);
        double fast = timed(TREELABEL_BIN, d.fast), slow = timed(PLAIN_BIN, d.slow);
        match = match && same(d);
        std::printf("%ld trees of 4 vertices: treelabel %.3f s, straightforward %.3f s, %.1fx faster", small, fast, slow,
                    slow / fast);
        if (against) std::printf("; against %.3f s", timed(against, d.fast));
        std::printf("\n");
    }
    std::printf("answers %s\n", match ? "identical" : "DIFFER");
    fs::remove_all(root);
    return match ? 0 : 1;
}
