// Times treelabel against the straightforward program (iostream input and
// output, std::next_permutation and badd on every labelling) in one run, as
// whole processes on the same data sets, and times the walk in process on the
// same trees in every kind of code this processor runs (AVX2, SSSE3, the
// baseline), with the split the cost model takes for each, the fastest of a
// few rounds.  Also checks that both programs, and all the walks, give the
// same answers.
//
//   speed [FIRST [LAST [SHAPE [SMALL [SLOWEST [MIXED]]]]]]
//
// measures n = FIRST..LAST (default 8..12) on trees of SHAPE (default random;
// "all" runs every shape in turn), then a data set of MIXED random trees of
// 1 to 10 vertices, each size drawn alike (default 100000; 0 skips it), and
// one of SMALL trees of 4 vertices (default 300000; 0 skips it).  Whole
// process times are given per labelling and per tree.  The straightforward program runs
// only up to n = SLOWEST (default 11), and on only as many of the trees as
// it scores in a second or two: past that it takes minutes, and its rate per
// labelling hardly changes with n.  With SPEED_AGAINST naming
// another treelabel binary, that one is timed as a whole process too.
//
//   speed tables [WHOLE]
//
// prints instead, as Markdown, the tables of the README and HACKING.md, each
// after what it is and how it was measured (see print_tables()): the
// README's table of times per tree, ns per labelling of each kind of code,
// a tree's time in each at 9 to 18 vertices, and data sets of many small
// trees, with SPEED_AGAINST timed in turn; WHOLE (default 14) times random
// trees of 15 to WHOLE vertices whole as well.
//
// Sizes past 16, up to 32, are too slow for whole trees: there the walk runs
// in process below a sample of random prefixes (walk_below()), each leaving
// twelve vertices free, which gives the cost per labelling and, from it, the
// projected time of a whole tree.  The same sampling at n = 14 comes first,
// as the yardstick for those rows.
//
// The data sets and answers go to a folder of their own under TMPDIR (or
// /tmp), removed however the run ends: done, failed, or stopped by SIGINT,
// SIGTERM or SIGHUP.

#include "shapes.h"
#include "walk/hooks.h"

#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The scratch folder's path and the program running in it, for the signal
// handler, which may call only what is safe in one.
char scratch_path[4096];
volatile pid_t running = 0;

// Ends the program being timed, removes the scratch folder with rm (no
// library call that walks a folder is safe here), then dies of the signal.
extern "C" void on_signal(int sig) {
    if (running > 0) {
        kill(running, SIGKILL);
        waitpid(running, nullptr, 0);
    }
    if (scratch_path[0] != 0) {
        pid_t rm = fork();
        if (rm == 0) {
            execl("/bin/rm", "rm", "-rf", scratch_path, static_cast<char*>(nullptr));
            _exit(127);
        }
        if (rm > 0) waitpid(rm, nullptr, 0);
    }
    raise(sig);  // the handler was reset: this one ends the run
}

// The data sets and answers of one run, in a fresh folder under the
// temporary folder; removed however the run ends: on return, on an
// exception, and on SIGINT, SIGTERM or SIGHUP.
class scratch {
public:
    scratch() {
        std::string t = (fs::temp_directory_path() / "treelabel-speed-XXXXXX").string();
        if (t.size() >= sizeof scratch_path) throw std::runtime_error(t + ": path too long");
        if (mkdtemp(&t[0]) == nullptr) throw fs::filesystem_error("cannot make a scratch folder", t, std::error_code(errno, std::generic_category()));
        root_ = t;
        std::memcpy(scratch_path, t.c_str(), t.size() + 1);
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sa.sa_flags = SA_RESETHAND;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    ~scratch() {
        scratch_path[0] = 0;
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// Runs `bin` in `dir` and waits for it, its resource use into `ru` when
// given; throws unless it exits with status 0.
void run_in(const char* bin, const fs::path& dir, struct rusage* ru) {
    pid_t pid = fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        execl(bin, bin, static_cast<char*>(nullptr));
        _exit(127);
    }
    running = pid;
    int st = 0;
    while (wait4(pid, &st, 0, ru) < 0 && errno == EINTR) {
    }
    running = 0;
    if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return;
    std::string how = WIFEXITED(st) ? "exit status " + std::to_string(WEXITSTATUS(st)) : "signal " + std::to_string(WTERMSIG(st));
    if (WIFEXITED(st) && WEXITSTATUS(st) == 127) how += " (it could not be run)";
    throw std::runtime_error(std::string(bin) + " failed in " + dir.string() + ": " + how);
}

// SPEED_AGAINST's binary, or null when it names none; throws when it names
// one that cannot be run, before anything is measured.
const char* against_binary() {
    const char* against = std::getenv("SPEED_AGAINST");
    if (against == nullptr || *against == 0) return nullptr;
    if (access(against, X_OK) != 0) throw fs::filesystem_error("SPEED_AGAINST", against, std::error_code(errno, std::generic_category()));
    return against;
}

// Writes `data` to `p`; throws if it cannot, as on a full disk.
void put(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary);
    f << data;
    f.close();
    if (!f) throw fs::filesystem_error("cannot write", p, std::error_code(errno ? errno : EIO, std::generic_category()));
}

// Wall time of one run of `bin` in `dir`; throws if the program fails.
double once(const char* bin, const fs::path& dir) {
    double t0 = now();
    run_in(bin, dir, nullptr);
    return now() - t0;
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
        put(p / "tree.02.in", data);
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

double permutations(int n) {
    double f = 1;
    for (int k = 2; k <= n; ++k) f *= k;
    return f;
}

// The kinds of code this processor runs, the fastest (search()'s) first.
std::vector<kind> kinds() {
    std::vector<kind> all;
    for (kind c : {kind::avx512, kind::avx2, kind::ssse3, kind::base})
        if (runs(c)) all.push_back(c);
    return all;
}

// ns per labelling of the walk in code c, the whole table up to nine
// vertices and the block walk with the cost model's split past that, in
// process over the trees `g` of n vertices; sets `ok` false when an answer
// differs from `want`.
double in_process(kind c, int n, const std::vector<graph>& g, const std::vector<std::vector<std::int32_t>>& want,
                  bool& ok) {
    double t0 = now();
    for (std::size_t i = 0; i < g.size(); ++i) {
        auto got = n <= whole_most && g[i].size() < static_cast<std::size_t>(n) ? whole_with(g[i], n, c) : walk_with(g[i], n, choose(g[i], n, c), c);
        if (got != want[i]) ok = false;
    }
    return (now() - t0) / (permutations(n) * static_cast<double>(g.size())) * 1e9;
}

// Each kind's time per labelling as the fastest of a few rounds of `run`,
// the kinds taking turns, so that a burst of other work on the machine
// spoils no kind's figure alone; rounds go on while they are short, up to
// five, and at least `least`.
std::vector<double> rounds(const std::function<double(kind)>& run, int least) {
    auto all = kinds();
    std::vector<double> best(all.size(), 1e300);
    double t0 = now();
    for (int k = 0; k < 5 && (k < least || now() - t0 < 2.0); ++k)
        for (std::size_t i = 0; i < all.size(); ++i) best[i] = std::min(best[i], run(all[i]));
    return best;
}

// The broadcast part's size in the splits the cost model takes for the
// trees `g` in code c: "5", or "4-5" when they differ.  A model that
// picks too small a part shows here before anywhere else.
std::string broadcast(kind c, int n, const std::vector<graph>& g) {
    int low = 9, high = -1;
    for (const auto& e : g) {
        int x = n < 5 ? 0 : choose(e, n, c).x;
        low = std::min(low, x);
        high = std::max(high, x);
    }
    return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// A time per tree, given in ns, in ns or µs as suits it.
std::string per_tree(double ns) {
    char b[32];
    if (ns < 1e4) std::snprintf(b, sizeof b, "%.0f ns", ns);
    else if (ns < 1e7) std::snprintf(b, sizeof b, "%.1f us", ns / 1e3);
    else std::snprintf(b, sizeof b, "%.2f s", ns / 1e9);
    return b;
}

// The data sets of one row of n vertices, trees of shape `form`: enough
// trees that treelabel runs for a good part of a second, so that starting
// the process counts for little, in runs.fast; the first few of them, enough
// for a second or so of the straightforward program, in runs.slow.
struct row_sets {
    std::vector<graph> g;
    long trees, few;
    pair_of_runs runs;
};

row_sets lay_row(const fs::path& root, const std::string& name, const std::string& form, int n, rng& r) {
    double labellings = permutations(n);
    long trees = std::max(1L, static_cast<long>(std::min(1e6, 1e9 / labellings)));
    long few = std::max(1L, static_cast<long>(std::min(static_cast<double>(trees), 2e7 / labellings)));
    std::vector<graph> g;
    std::string data, head;
    for (long c = 0; c < trees; ++c) {
        g.push_back(shape(form, n, r));
        data += text(n, g.back());
        if (c + 1 == few) head = data;
    }
    auto d = lay(root, name + "-n" + std::to_string(n), std::to_string(trees) + "\n" + data);
    put(d.slow / "tree.02.in", std::to_string(few) + "\n" + head);
    return {std::move(g), trees, few, d};
}

// One row of the table: n vertices, trees of shape `form`.
bool measure(int n, const std::string& form, rng& r, const fs::path& root, int slowest, const char* against) {
    double labellings = permutations(n);
    row_sets sets = lay_row(root, form, form, n, r);
    const auto& g = sets.g;
    const long trees = sets.trees, few = sets.few;
    const auto& d = sets.runs;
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
    auto walks = rounds([&](kind c) { return in_process(c, n, g, want, ok); }, 1);
    double np = bare(n);
    std::printf("%-12s %3d %6ld %10.4f %10s", form.c_str(), n, trees, fast, per_tree(fast * labellings).c_str());
    if (against) std::printf(" %10.4f %10s", other, per_tree(other * labellings).c_str());
    for (double t : walks) std::printf(" %10.4f", t);
    for (std::size_t i = 1; i < walks.size(); ++i) std::printf(" %8.1fx", walks[i] / walks[0]);
    std::printf(" %3s", n <= whole_most ? "-" : broadcast(fastest(), n, g).c_str());
    if (n <= slowest) std::printf(" %10.1f %9.0fx", slow, slow / fast);
    else std::printf(" %10s %10s", "-", "-");
    std::printf(" %8.2f %s\n", np, ok ? "" : "ANSWERS DIFFER");
    std::fflush(stdout);
    return ok;
}

constexpr int loose = 12;         // vertices a sampled prefix leaves free: 479 million labellings each
constexpr int sample_trees = 16;  // trees per sampled row
constexpr int prefixes = 3;       // sampled prefixes per tree

// A tree and labels for its first n - free vertices, drawn at random.
struct sample {
    graph tree;
    std::vector<std::int32_t> prefix;
};

// `trees` trees, each with `each` prefixes that leave `free` vertices.
std::vector<sample> draw(int n, const std::string& form, rng& r, int free = loose, int trees = sample_trees, int each = prefixes) {
    std::vector<sample> all;
    for (int t = 0; t < trees; ++t) {
        graph g = shape(form, n, r);
        for (int p = 0; p < each; ++p) {
            std::vector<std::int32_t> l(static_cast<std::size_t>(n));
            std::iota(l.begin(), l.end(), 1);
            for (int i = 0; i < n - free; ++i) std::swap(l[static_cast<std::size_t>(i)], l[static_cast<std::size_t>(i + r.below(n - i))]);
            l.resize(static_cast<std::size_t>(n - free));
            all.push_back({g, l});
        }
    }
    return all;
}

// ns per labelling of the walk in code c below every sample's prefix, with
// the cost model's split; sets `ok` false when an answer differs from
// `want`, or fills `want` when it is empty.
double below(kind c, int n, const std::vector<sample>& all, std::vector<std::vector<std::int32_t>>& want, bool& ok) {
    bool fill = want.empty();
    double t0 = now();
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto got = walk_below(all[i].tree, n, choose(all[i].tree, n, c), c, all[i].prefix);
        if (fill) want.push_back(got);
        else if (got != want[i]) ok = false;
    }
    return (now() - t0) / (permutations(all.empty() ? 0 : n - static_cast<int>(all[0].prefix.size())) * static_cast<double>(all.size())) * 1e9;
}

// A duration given in ns, in the unit that suits it.
std::string span(double ns) {
    char b[32];
    double sec = ns * 1e-9;
    if (sec < 120) std::snprintf(b, sizeof b, "%.1f s", sec);
    else if (sec < 7200) std::snprintf(b, sizeof b, "%.0f min", sec / 60);
    else if (sec < 172800) std::snprintf(b, sizeof b, "%.1f h", sec / 3600);
    else std::snprintf(b, sizeof b, "%.0f days", sec / 86400);
    return b;
}

// One sampled row: n vertices, trees of shape `form`; `yard` is the fastest
// walk's rate at n = 14 in the same run, or 0 for that row itself.
bool sampled(int n, const std::string& form, rng& r, double& yard) {
    auto all = draw(n, form, r);
    std::vector<std::vector<std::int32_t>> want;
    bool ok = true;
    auto walks = rounds([&](kind c) { return below(c, n, all, want, ok); }, 3);
    std::vector<graph> g;
    for (std::size_t i = 0; i < all.size(); i += prefixes) g.push_back(all[i].tree);
    std::printf("%-12s %3d %7zu", form.c_str(), n, all.size());
    for (double t : walks) std::printf(" %10.4f", t);
    for (std::size_t i = 1; i < walks.size(); ++i) std::printf(" %8.1fx", walks[i] / walks[0]);
    std::printf(" %3s", broadcast(fastest(), n, g).c_str());
    if (yard == 0) yard = walks[0];
    std::printf(" %8.2fx %12s %s\n", walks[0] / yard, span(walks[0] * permutations(n)).c_str(), ok ? "" : "ANSWERS DIFFER");
    std::fflush(stdout);
    return ok;
}

// The heads of the columns that time the walk in each kind of code, and of
// the factors of the slower kinds against the fastest.
void heads() {
    auto all = kinds();
    for (kind c : all) std::printf(" %10s", kind_name(c));
    for (std::size_t i = 1; i < all.size(); ++i)
        std::printf(" %9s", (std::string(kind_name(all[i])) + "/" + kind_name(all[0])).c_str());
    std::printf(" %3s", "x");
}

// The tables of the README and HACKING.md: `speed tables [WHOLE]`.

// CPU time, user and system, of one run of `bin` in `dir`; throws if the
// program fails.
double cpu_once(const char* bin, const fs::path& dir) {
    struct rusage ru {};
    run_in(bin, dir, &ru);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A time given in seconds, to two figures, in the unit that suits it.
std::string human(double sec) {
    struct unit {
        double size;
        const char* name;
    };
    static const unit units[] = {{1e-9, "ns"},       {1e-6, "µs"},       {1e-3, "ms"},         {1, "s"},
                                 {60, "minutes"},    {3600, "hours"},    {86400, "days"},      {365.25 * 86400, "years"}};
    const unit* u = &units[0];
    for (const auto& v : units)
        if (sec >= v.size * (v.size < 60 ? 1 : 2)) u = &v;
    double x = sec / u->size;
    char b[48];
    std::snprintf(b, sizeof b, x < 10 ? "%.2g %s" : "%.0f %s", x, u->name);
    return b;
}

// n with a comma between each three digits, or in millions and more past
// ten million, to two figures.
std::string count_of(double n) {
    static const char* const names[] = {"million", "billion", "trillion", "quadrillion"};
    char b[48];
    if (n >= 1e7) {
        int i = 0;
        double x = n / 1e6;
        for (; x >= 1000 && i < 3; ++i) x /= 1000;
        std::snprintf(b, sizeof b, x < 10 ? "%.2g %s" : "%.0f %s", x, names[i]);
        return b;
    }
    std::string d = std::to_string(static_cast<long long>(n)), r;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) r += ',';
        r += d[i];
    }
    return r;
}

// "A to B" in one unit where the two differ to two figures.
std::string range(double low, double high) {
    std::string a = human(low), b = human(high);
    if (a == b) return a;
    auto unit = [](const std::string& s) { return s.substr(s.find(' ')); };
    if (unit(a) == unit(b)) return a.substr(0, a.find(' ')) + " to " + b;
    return a + " to " + b;
}

// The small trees' rows: data sets of random trees of n = 1 to 10
// vertices, as `gen N random N CASES` writes them, the whole program's CPU
// time, the median of nine runs after one (fifteen from nine vertices on,
// where a run is a few milliseconds), with `against` in turn.
struct small_row {
    int n;
    long trees;
    double mine, theirs, ratio;  // seconds for the data set, and the median of the ratios
};

std::vector<small_row> small_rows(const fs::path& root, const char* against) {
    std::vector<small_row> rows;
    for (int n = 1; n <= 10; ++n) {
        long trees = n <= 6 ? 1000000 : static_cast<long>(1e9 / permutations(n));
        rng r{static_cast<std::uint64_t>(n)};
        std::string data = std::to_string(trees) + "\n";
        for (long c = 0; c < trees; ++c) data += text(n, shape("random", n, r));
        auto d = lay(root, "small-n" + std::to_string(n), data);
        int runs = n < 9 ? 9 : 15;
        std::vector<double> mine, theirs, ratio;
        cpu_once(TREELABEL_BIN, d.fast);
        if (against) cpu_once(against, d.fast);
        for (int k = 0; k < runs; ++k) {
            mine.push_back(cpu_once(TREELABEL_BIN, d.fast));
            if (against) {
                theirs.push_back(cpu_once(against, d.fast));
                ratio.push_back(mine.back() / theirs.back());
            }
        }
        rows.push_back({n, trees, median(mine), against ? median(theirs) : 0, against ? median(ratio) : 0});
    }
    return rows;
}

// The kinds of code's rows: ns per labelling of random trees of n = 8 to
// 14 vertices, as many as make a run of a second or so, the whole program
// (the fastest of a few runs) and each kind in process (the fastest of a
// few rounds, the kinds in turn).
struct kinds_row {
    int n;
    long trees;
    double mine, theirs, plain;
    std::vector<double> walks;
    bool ok;
};

std::vector<kinds_row> kinds_rows(const fs::path& root, const char* against) {
    std::vector<kinds_row> rows;
    rng r{1};
    for (int n = 8; n <= 14; ++n) {
        double labellings = permutations(n);
        row_sets sets = lay_row(root, "kinds", "random", n, r);
        const auto& g = sets.g;
        const long trees = sets.trees, few = sets.few;
        const auto& d = sets.runs;
        double per = labellings * static_cast<double>(trees);
        kinds_row row{n, trees, timed(TREELABEL_BIN, d.fast) / per * 1e9, 0, 0, {}, true};
        if (against) row.theirs = timed(against, d.fast) / per * 1e9;
        std::vector<std::vector<std::int32_t>> want;
        for (auto& e : g) want.push_back(search(e, n));
        row.walks = rounds([&](kind c) { return in_process(c, n, g, want, row.ok); }, 1);
        if (n <= 11) row.plain = timed(PLAIN_BIN, d.slow) / (labellings * static_cast<double>(few)) * 1e9;
        rows.push_back(row);
    }
    return rows;
}

// The sizes' rows: the time a tree takes at n = 9 to 18 vertices in the
// fastest kind of code and in AVX2 and SSSE3 code, in process: whole trees
// of each shape up to 14 vertices, one of each, the fastest of three
// rounds; past that, projected from the cost per labelling below eight
// sampled prefixes that leave 14 vertices free, one round.  Seconds, the lowest and highest over the shapes, and the
// random tree's in the fastest kind.
struct sizes_row {
    int n;
    std::vector<double> low, high;
    double random;
    bool ok;
};

std::vector<sizes_row> sizes_rows(const std::vector<kind>& cols) {
    std::vector<sizes_row> rows;
    rng r{2};
    for (int n = 9; n <= 18; ++n) {
        sizes_row row{n, std::vector<double>(cols.size(), 1e300), std::vector<double>(cols.size(), 0), 0, true};
        for (const auto& k : shape_names) {
            std::vector<double> t(cols.size(), 1e300);
            if (n <= 14) {
                std::vector<graph> g = {shape(k, n, r)};
                std::vector<std::vector<std::int32_t>> want = {search(g[0], n)};
                for (int round = 0; round < 3; ++round)
                    for (std::size_t i = 0; i < cols.size(); ++i) t[i] = std::min(t[i], in_process(cols[i], n, g, want, row.ok));
            } else {
                // Fourteen free vertices, so that the last three before the
                // block are walked as one group, as in a whole tree.
                auto all = draw(n, k, r, 14, 4, 2);
                std::vector<std::vector<std::int32_t>> want;
                for (int round = 0; round < 1; ++round)
                    for (std::size_t i = 0; i < cols.size(); ++i) t[i] = std::min(t[i], below(cols[i], n, all, want, row.ok));
            }
            for (std::size_t i = 0; i < cols.size(); ++i) {
                row.low[i] = std::min(row.low[i], t[i] * permutations(n) * 1e-9);
                row.high[i] = std::max(row.high[i], t[i] * permutations(n) * 1e-9);
            }
            if (k == "random") row.random = t[0] * permutations(n) * 1e-9;
        }
        rows.push_back(row);
    }
    return rows;
}

// Prints the README's and HACKING's tables, as Markdown, each after what it
// is and how it was measured: the kinds of code this processor runs, random
// trees of 15 to `whole` vertices timed whole.
int print_tables(int argc, char** argv) {
    int whole = argc > 2 ? std::atoi(argv[2]) : 14;
    if (whole > 18) {
        std::fprintf(stderr, "usage: speed tables [WHOLE] with WHOLE at most 18\n");
        return 2;
    }
    const char* against = against_binary();
    scratch folder;
    const fs::path& root = folder.root();
    std::vector<kind> cols;
    for (kind c : {fastest(), kind::avx2, kind::ssse3})
        if (runs(c) && std::find(cols.begin(), cols.end(), c) == cols.end()) cols.push_back(c);
    std::fprintf(stderr, "speed: timing the small trees, then the kinds of code, then the sizes...\n");
    auto small = small_rows(root, against);
    auto kinds_of = kinds_rows(root, against);
    auto sizes = sizes_rows(cols);
    std::vector<double> whole_trees;
    for (int n = 15; n <= whole; ++n) {
        rng t{static_cast<std::uint64_t>(n)};
        auto w = lay(root, "whole-n" + std::to_string(n), "1\n" + text(n, shape("random", n, t)));
        whole_trees.push_back(cpu_once(TREELABEL_BIN, w.fast));
    }
    bool ok = true;
    for (auto& k : kinds_of) ok = ok && k.ok;
    for (auto& s : sizes) ok = ok && s.ok;

    std::printf("Kinds of code this processor runs: ");
    for (kind c : kinds()) std::printf("%s ", kind_name(c));
    std::printf("(%s for the program).\n", code_name());

    std::printf("\nThe README's table: the time of one random tree, the whole program's CPU time: 1 to 10 vertices\n"
                "a tree of data sets of many (gen N random N CASES: a million up to 6 vertices, 10^9 / n! from 7 on),\n"
                "the median of 9 runs (15 from 9 on) after one, the process's start shared among the trees; 11 to 14\n"
                "vertices a tree of data sets of 25, 2, 1 and 1 trees, the fastest of up to 7 runs;%s past that,\n"
                "marked \"about\", projected from the %s walk's cost per labelling below sampled prefixes of\n"
                "random trees (see below).\n\n",
                whole < 15 ? "" : ("\n15 to " + std::to_string(whole) + " vertices one random tree each, one run;").c_str(),
                kind_name(cols[0]));
    std::printf("| n | labellings | per tree |\n| ---: | ---: | ---: |\n");
    for (auto& s : small)
        std::printf("| %d | %s | %s |\n", s.n, count_of(permutations(s.n)).c_str(), human(s.mine / static_cast<double>(s.trees)).c_str());
    for (auto& k : kinds_of)
        if (k.n > 10) std::printf("| %d | %s | %s |\n", k.n, count_of(permutations(k.n)).c_str(), human(k.mine * permutations(k.n) * 1e-9).c_str());
    for (int n = 15; n <= 17; ++n) {
        double t = n <= whole ? whole_trees[static_cast<std::size_t>(n - 15)] : sizes[static_cast<std::size_t>(n - 9)].random;
        std::printf("| %d | %s | %s%s |\n", n, count_of(permutations(n)).c_str(), n <= whole ? "" : "about ", human(t).c_str());
    }

    std::printf("\nns per labelling, random trees, as many as make a run of a second or so (one from 13 vertices\n"
                "on): treelabel as a whole process, the fastest of up to 7 runs%s; each kind of code in process,\n"
                "the fastest of up to 5 rounds, the kinds in turn; the straightforward program up to 11 vertices.\n\n",
                against ? ", and the binary in SPEED_AGAINST" : "");
    std::printf("| n | trees | treelabel |%s", against ? " against |" : "");
    for (kind c : kinds()) std::printf(" %s |", kind_name(c));
    std::printf(" straightforward |\n| ---: | ---: | ---: |%s", against ? " ---: |" : "");
    for (std::size_t i = 0; i < kinds().size(); ++i) std::printf(" ---: |");
    std::printf(" ---: |\n");
    for (auto& k : kinds_of) {
        std::printf("| %d | %s | %.4f |", k.n, count_of(static_cast<double>(k.trees)).c_str(), k.mine);
        if (against) std::printf(" %.4f |", k.theirs);
        for (double t : k.walks) std::printf(" %.4f |", t);
        if (k.n <= 11) std::printf(" %.0f |\n", k.plain);
        else std::printf(" |\n");
    }

    double plain = kinds_of[2].plain * 1e-9;  // at ten vertices
    std::printf("\nTime for one tree: whole trees of each shape in process up to 14 vertices, one tree each, the\n"
                "fastest of 3 rounds; past that projected from the cost per labelling below 8 random prefixes\n"
                "(4 trees) of each shape that leave 14 vertices free; the straightforward program from its cost\n"
                "per labelling at 10 vertices (%.0f ns).  Ranges cover the shapes.\n\n",
                plain * 1e9);
    std::printf("| n | labellings |");
    for (kind c : cols) std::printf(" %s |", kind_name(c));
    std::printf(" straightforward |\n| ---: | ---: |");
    for (std::size_t i = 0; i < cols.size(); ++i) std::printf(" --- |");
    std::printf(" --- |\n");
    for (auto& s : sizes) {
        std::printf("| %d | %s |", s.n, count_of(permutations(s.n)).c_str());
        for (std::size_t i = 0; i < cols.size(); ++i) std::printf(" %s |", range(s.low[i], s.high[i]).c_str());
        std::printf(" %s |\n", human(plain * permutations(s.n)).c_str());
    }

    std::printf("\nMany small trees: the data sets of the README's table's first rows%s.\n\n",
                against ? ", and the binary in SPEED_AGAINST run in turn, with the median of the ratios" : "");
    std::printf("| n | trees | whole data set | per tree | per labelling |%s\n| ---: | ---: | ---: | ---: | ---: |%s\n",
                against ? " against | ratio |" : "", against ? " ---: | ---: |" : "");
    for (auto& s : small) {
        std::printf("| %d | %s | %.3f s | %s | %s |", s.n, count_of(static_cast<double>(s.trees)).c_str(), s.mine,
                    human(s.mine / static_cast<double>(s.trees)).c_str(),
                    human(s.mine / static_cast<double>(s.trees) / permutations(s.n)).c_str());
        if (against) std::printf(" %.3f s | %.2f |", s.theirs, s.ratio);
        std::printf("\n");
    }
    if (!whole_trees.empty()) {
        std::printf("\nWhole random trees, the whole program's CPU time, one run each:");
        for (std::size_t i = 0; i < whole_trees.size(); ++i)
            std::printf(" %zu vertices %s%s", i + 15, human(whole_trees[i]).c_str(), i + 1 < whole_trees.size() ? "," : ".\n");
    }
    std::printf("answers %s\n", ok ? "identical" : "DIFFER");
    return ok ? 0 : 1;
}

// The default mode: rows of sizes and shapes, as the head of this file says.
int print_rows(int argc, char** argv) {
    int first = argc > 1 ? std::atoi(argv[1]) : 8;
    int last = argc > 2 ? std::atoi(argv[2]) : 12;
    std::string form = argc > 3 ? argv[3] : "random";
    long small = argc > 4 ? std::atol(argv[4]) : 300000;
    int slowest = argc > 5 ? std::atoi(argv[5]) : 11;
    long mixed = argc > 6 ? std::atol(argv[6]) : 100000;
    const char* against = against_binary();
    std::vector<std::string> shapes = {form};
    if (form == "all") shapes = shape_names;
    if (first < 1 || last > most || first > last ||
        (form != "all" && std::find(shape_names.begin(), shape_names.end(), form) == shape_names.end())) {
        std::fprintf(stderr, "usage: speed [FIRST [LAST [SHAPE|all [SMALL [SLOWEST [MIXED]]]]]] with 1 <= FIRST <= LAST <= 32\n");
        return 2;
    }
    scratch folder;
    const fs::path& root = folder.root();
    bool match = true;

    std::printf("ns per labelling.  Whole process: treelabel%s and the straightforward program\n"
                "(straightfwd).  In process: the walk in each kind of code this processor runs,\n"
                "%s (search()'s) first, and how many times slower the others are; x: the size\n"
                "of the broadcast part the cost model picks for it (-: the whole table).  np: a bare\n"
                "std::next_permutation loop.\n\n",
                against ? ", the binary in SPEED_AGAINST (against)" : "", code_name());
    rng r{1};
    if (first <= 16) {
        std::printf("%-12s %3s %6s %10s %10s", "shape", "n", "trees", "treelabel", "per tree");
        if (against) std::printf(" %10s %10s", "against", "per tree");
        heads();
        std::printf(" %10s %10s %8s\n", "straightfwd", "ratio", "np");
        for (const auto& k : shapes)
            for (int n = first; n <= std::min(last, 16); ++n) match = measure(n, k, r, root, slowest, against) && match;
    }
    if (last > 16) {
        std::printf("\nSampled: in process below %d random prefixes (%d trees) that leave %d vertices\n"
                    "free; vs n=14: the %s walk's cost per labelling against n = 14 sampled alike;\n"
                    "whole tree: that cost times n!.\n\n",
                    sample_trees * prefixes, sample_trees, loose, code_name());
        std::printf("%-12s %3s %7s", "shape", "n", "samples");
        heads();
        std::printf(" %9s %12s\n", "vs n=14", "whole tree");
        for (const auto& k : shapes) {
            double yard = 0;
            match = sampled(14, k, r, yard) && match;
            for (int n = std::max(first, 17); n <= last; ++n) match = sampled(n, k, r, yard) && match;
        }
    }

    if (mixed > 0) {
        // Sizes drawn from 1 to 10, the straightforward program on as many
        // of the first trees as it scores in a second or two.
        std::string data, head;
        long few = 0;
        double sum = 0;
        for (long c = 0; c < mixed; ++c) {
            std::int32_t n = 1 + r.below(10);
            data += text(n, shape("random", n, r));
            sum += permutations(n);
            if (sum < 2e7) few = c + 1, head = data;
        }
        auto d = lay(root, "mixed", std::to_string(mixed) + "\n" + data);
        put(d.slow / "tree.02.in", std::to_string(few) + "\n" + head);
        double fast = timed(TREELABEL_BIN, d.fast), slow = timed(PLAIN_BIN, d.slow);
        std::string answers = slurp(d.fast / "tree.02.out"), theirs = slurp(d.slow / "tree.02.out");
        match = match && answers.compare(0, theirs.size(), theirs) == 0;
        std::printf("%ld trees of 1 to 10 vertices: treelabel %.3f s (%s per tree)", mixed, fast,
                    per_tree(fast * 1e9 / static_cast<double>(mixed)).c_str());
        if (against) {
            double other = timed(against, d.fast);
            std::printf(", against %.3f s (%s per tree)", other, per_tree(other * 1e9 / static_cast<double>(mixed)).c_str());
        }
        std::printf(", straightforward %s per tree on the first %ld\n",
                    per_tree(slow * 1e9 / static_cast<double>(few)).c_str(), few);
    }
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
    return match ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return argc > 1 && std::string(argv[1]) == "tables" ? print_tables(argc, argv) : print_rows(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "speed: %s\n", e.what());
        return 1;
    }
}
