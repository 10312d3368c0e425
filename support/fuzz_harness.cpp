#include "fuzz_harness.h"

#include "line_ends.h"
#include "reader.h"
#include "solver.h"
#include "temporary.h"
#include "test_hooks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// `text` as a file to read from its start; null where there is none to make.
std::FILE* file_of(const std::string& text) {
#ifdef _WIN32
    return temporary(text);
#else
    // glibc opens no empty text in memory.
    return fmemopen(const_cast<char*>(text.data()), text.size(), "r");
#endif
}

constexpr long budget = 200000;  // labellings per input, summed over its cases

// The integers of text the checker has accepted, in order, as many as wanted.
std::vector<long> numbers(const std::string& text) {
    std::vector<long> v;
    const char* p = text.c_str();
    const char* end = p + text.size();
    while (p < end) {
        char* q;
        long x = std::strtol(p, &q, 10);
        if (q == p) break;
        v.push_back(x);
        p = q;
    }
    return v;
}

// Labellings the case loop would score for the cases in `tok`, as far as the
// tokens go, stopping once past the budget.
long cost(const std::vector<long>& tok) {
    long sum = 0;
    std::size_t at = 1;
    for (long c = 0; !tok.empty() && c < tok[0] && at < tok.size() && sum <= budget; ++c) {
        long n = tok[at], f = 1;
        if (n < 0 || n > INT32_MAX) break;  // where a rejected data set goes wrong
        for (long k = 2; k <= n && f <= budget; ++k) f *= k;
        sum += f;
        at += 1 + 2 * static_cast<std::size_t>(std::max(0L, n - 1));
    }
    return sum;
}

// The answer line for a case of n vertices, as the solver writes it.
std::string answer_line(const std::vector<std::int32_t>& labels) {
    std::string s;
    for (auto x : labels) s += std::to_string(x) + " ";
    return s + "\n";
}

// Whether reading `in`, with the case loop or with the check alone, fails
// with the fault `e`.
bool same_fault(const bad_input& e, input& in, bool solving, const char* who, std::string& why) {
    try {
        if (solving) treelabel::read(in);
        else load(in);
        why = std::string(who) + ": the second accepted what the first rejected";
        return false;
    } catch (const bad_input& g) {
        if (g.line == e.line && std::strcmp(g.what(), e.what()) == 0) return true;
        why = std::string(who) + " disagree: " + e.what() + " / " + g.what();
        return false;
    }
}

// The lines of `text`, each ended by LF, CR LF or a lone CR.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char ch : replace_line_ends(replace_line_ends(text, "\r\n", "\n"), "\r", "\n")) {
        if (ch == '\n') lines.emplace_back();
        else lines.back() += ch;
    }
    return lines;
}

// Whether `line` holds the number `n` as a token of its own.
bool holds(const std::string& line, long n) {
    const char* p = line.c_str();
    const char* end = p + line.size();
    while (p < end) {
        char* q;
        long x = std::strtol(p, &q, 10);
        if (q == p) {
            ++p;
            continue;
        }
        if (x == n && (q == end || std::isspace(static_cast<unsigned char>(*q)))) return true;
        p = q;
    }
    return false;
}

// A message about a missing or outside vertex, or a missing case, says on
// which line the count it falls under stands: that line holds the count, at
// or before the fault's own line.
bool names_its_count(const bad_input& e, const std::vector<std::string>& lines, std::string& why) {
    const char* m = e.what();
    long at = 0, n = -1;
    const char* begins = std::strstr(m, " begins on line ");
    const char* cases = std::strstr(m, " (the case count on line ");
    if (begins && std::sscanf(begins, " begins on line %ld with %ld vertices)", &at, &n) != 2) at = -1;
    if (cases && std::sscanf(cases, " (the case count on line %ld is %ld)", &at, &n) != 2) at = -1;
    bool expected = std::strstr(m, "the end of the file") ? std::strncmp(m, "expected the case count,", 24) != 0
                                                          : std::strncmp(m, "vertex ", 7) == 0;
    if (expected != (at != 0) || at < 0) {
        why = std::string("a count's line expected in the message ") + (expected ? "and missing" : "and none given") + ": " + m;
        return false;
    }
    if (at == 0) return true;
    if (at < 1 || at > e.line || !holds(lines[at - 1], n)) {
        why = "the count " + std::to_string(n) + " is not on line " + std::to_string(at) + ": " + m;
        return false;
    }
    return true;
}

bool rejected(const std::string& text, const bad_input& e, std::string& why) {
    auto lines = lines_of(text);
    if (e.line < 1 || e.line > static_cast<long>(lines.size())) {
        why = "error line " + std::to_string(e.line) + " outside 1.." + std::to_string(lines.size());
        return false;
    }
    if (!*e.what()) {
        why = "empty error message";
        return false;
    }
    if (!names_its_count(e, lines, why)) return false;
    // The case loop checks the whole data set before it searches anything,
    // so it gives the very same fault, and so does a file read in small pieces.
    input again = from_text(text);
    if (!same_fault(e, again, true, "checker and case loop", why)) return false;
    std::FILE* f = file_of(text);
    if (!f) return true;
    input pieces = from_file(f, 7);
    bool same = same_fault(e, pieces, false, "memory and pieces", why);
    std::fclose(f);
    return same;
}

// The packed cases of `text` read in pieces, as they are read from memory.
bool same_in_pieces(const std::string& text, const dataset& d, std::string& why) {
    std::FILE* f = file_of(text);
    if (!f) return true;
    input in = from_file(f, 7);
    bool same = load(in).packed == d.packed;
    std::fclose(f);
    if (!same) why = "read in pieces, the cases differ";
    return same;
}

}  // namespace

bool fuzz_one(const std::uint8_t* data, std::size_t size, std::string& why) {
    std::string text(reinterpret_cast<const char*>(data), size);
    input in = from_text(text);
    dataset d;
    try {
        d = load(in);
    } catch (const bad_input& e) {
        return rejected(text, e, why);
    }
    if (!same_in_pieces(text, d, why)) return false;

    // Accepted: the tokens up to where the checker stopped are sound integers.
    std::vector<long> tok = numbers(text.substr(0, in.pos));
    if (cost(tok) > budget) return true;  // too costly to search here: checked only

    input again = from_text(text);
    std::string out = treelabel::read(again);

    std::string want;
    std::size_t at = 1;
    for (long c = 0; c < tok[0]; ++c) {
        std::int32_t n = static_cast<std::int32_t>(tok[at++]);
        edges.clear();
        for (std::int32_t i = 1; i < n; ++i, at += 2)
            edges.emplace_back(static_cast<std::int32_t>(tok[at]), static_cast<std::int32_t>(tok[at + 1]));
        auto labels = plain(n);
        std::vector<std::int32_t> sorted = labels;
        std::sort(sorted.begin(), sorted.end());
        for (std::int32_t k = 0; k < n; ++k)
            if (sorted[k] != k + 1) {
                why = "plain() gave no permutation";
                return false;
            }
        want += answer_line(labels);
    }
    if (out != want) {
        why = "answers differ from plain():\n" + out + "--- expected ---\n" + want;
        return false;
    }
    return true;
}
