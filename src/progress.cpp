// The progress line of a long run (see progress.h).

#include "progress.h"

#include "walk/search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

bool on_terminal(std::FILE* f) {
#ifdef _WIN32
    // _isatty() takes NUL for a terminal too; a console has a mode.
    DWORD mode;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
#else
    return isatty(fileno(f)) == 1;
#endif
}

double labellings_of(std::int32_t n) {
    double f = 1;
    for (std::int32_t k = 2; k <= n; ++k) f *= k;
    return f;
}

// Seconds a tree takes with AVX2, the whole program on random trees on
// this project's machine, up to 18 vertices; past that each vertex
// multiplies the time by n, and past the walk's 32 each labelling costs
// what plain() takes for one.  The other kinds of code take a factor of
// that from 9 vertices on.  `bench/speed tables` measures all of them.  An estimate: the time left that the line shows
// during the run comes from the rate it measures.
double seconds(std::int32_t n) {
    static const double avx2[] = {5e-8,   5e-8,   5e-8,   5e-8, 5e-8, 5e-8, 7e-8, 1.4e-7, 6.5e-7, 6.2e-6,
                                  2.6e-5, 1.4e-4, 1.7e-3, 2e-2, 0.26, 3.8,  62,   1050,   19000};
    constexpr std::int32_t known = sizeof avx2 / sizeof avx2[0] - 1;
    if (n <= 0) return avx2[0];
    if (n > most) return labellings_of(n) * 90e-9;
    double s = avx2[n < known ? n : known];
    for (std::int32_t k = known + 1; k <= n; ++k) s *= k;
    const char* kind = code_name();
    if (n < 9 || std::strcmp(kind, "avx2") == 0) return s;
    if (std::strcmp(kind, "avx512") == 0) return s * 0.55;
    return s * (std::strcmp(kind, "ssse3") == 0 ? 2.1 : 10);
}

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A span of time as a person says it, rounded.
std::string span(double s) {
    char b[64];
    if (s < 90) std::snprintf(b, sizeof b, "%.0f s", std::max(s, 1.0));
    else if (s < 90 * 60) std::snprintf(b, sizeof b, "%.0f minutes", s / 60);
    else if (s < 36 * 3600) std::snprintf(b, sizeof b, "%.1f hours", s / 3600);
    else if (s < 60 * 86400) std::snprintf(b, sizeof b, "%.0f days", s / 86400);
    else if (s < 2 * 365.25 * 86400) std::snprintf(b, sizeof b, "%.0f months", s / (30.44 * 86400));
    else if (s < 1e6 * 365.25 * 86400) std::snprintf(b, sizeof b, "%.0f years", s / (365.25 * 86400));
    else std::snprintf(b, sizeof b, "%.1e years", s / (365.25 * 86400));
    return b;
}

// How long the estimate says, plainly where it is more than a day.
std::string estimate(double s) { return s > 86400 ? "more than a day: about " + span(s) : "about " + span(s); }

// A count of labellings: 3 significant digits and a power of ten past a million.
std::string figure(double v) {
    char b[32];
    if (v < 1e6) std::snprintf(b, sizeof b, "%.0f", v);
    else {
        int e = static_cast<int>(std::floor(std::log10(v)));
        double m = v / std::pow(10.0, e);
        if (m >= 9.995) m /= 10, ++e;
        std::snprintf(b, sizeof b, "%.2fe%d", m, e);
    }
    return b;
}

// Puts `line` in place of the one drawn before, blanks over what is left
// of a longer one.
void draw(progress& p, const std::string& line) {
    int len = static_cast<int>(line.size());
    std::fprintf(p.to, "\r%s%*s", line.c_str(), p.width > len ? p.width - len : 0, "");
    std::fflush(p.to);
    if (len > p.width) p.width = len;
}

// Redraws the share scored and the time left, four times a second at most,
// from a second after the announcement on, so that it can be read first.
void update(progress& p, double scored, double done) {
    double t = now();
    p.checked = done;
    if (t - p.drawn < 0.25 || t - p.started < 1) return;
    p.drawn = t;
    double elapsed = t - p.started;
    // The estimate of what is left, at the rate measured so far.
    double left = p.total - done;
    if (done > 0) left *= elapsed / done;
    char share[32];
    std::snprintf(share, sizeof share, "%.*f%%", scored < 0.1 * p.labellings ? 2 : 0, 100 * scored / p.labellings);
    draw(p, "treelabel: case " + std::to_string(p.c) + ": " + share + " of the labellings scored, " +
                (left > 86400 ? "more than a day" : "about " + span(left)) + " left");
}

}  // namespace

void case_starts(progress& p, std::int32_t c, std::int32_t n) {
    p.c = c;
    p.n = n;
    if (c != p.from) return;
    p.started = p.drawn = now();
    std::string line = "treelabel: ";
    if (seconds(n) >= 0.5)
        line += "case " + std::to_string(c) + ": " + std::to_string(n) + " vertices, " + figure(labellings_of(n)) +
                " labellings; " + estimate(p.total) + (p.total > seconds(n) * 1.05 ? " in all" : "");
    else
        line += "cases " + std::to_string(c) + " to " + std::to_string(p.cases) + ": " + figure(p.labellings) +
                " labellings; " + estimate(p.total);
    draw(p, line);
}

void case_ends(progress& p) {
    if (p.c < p.from) return;
    p.done += seconds(p.n);
    p.scored += labellings_of(p.n);
    // The clock is read once some hundredth of a second of work is done,
    // not for every tiny tree.
    if (p.done - p.checked >= 0.01) update(p, p.scored, p.done);
}

void tick(void* to, double share) {
    auto& p = *static_cast<progress*>(to);
    if (p.c < p.from) return;
    update(p, p.scored + share * labellings_of(p.n), p.done + share * seconds(p.n));
}

void erase(progress& p) {
    if (p.width == 0) return;
    std::fprintf(p.to, "\r%*s\r", p.width, "");
    std::fflush(p.to);
    p.width = 0;
}
