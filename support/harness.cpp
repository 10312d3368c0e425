#include "harness.h"

#include "reader.h"
#include "solver.h"
#include "temporary.h"

#include <algorithm>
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
std::string line(const std::vector<std::int32_t>& labels) {
    std::string s;
    for (auto x : labels) s += std::to_string(x) + " ";
    return s + "\n";
}

// Whether reading `in`, with the case loop or with the check alone, fails
// with the fault `e`.
bool same_fault(const bad_input& e, input& in, bool solving, const char* who, std::string& why) {
    try {
        if (solving) read(in);
        else load(in);
        why = std::string(who) + ": the second accepted what the first rejected";
        return false;
    } catch (const bad_input& g) {
        if (g.line == e.line && std::strcmp(g.what(), e.what()) == 0) return true;
        why = std::string(who) + " disagree: " + e.what() + " / " + g.what();
        return false;
    }
}

bool rejected(const std::string& text, const bad_input& e, std::string& why) {
    // A line ends at LF, at CR LF and at a lone CR.
    long lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) lines += text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
    if (e.line < 1 || e.line > lines) {
        why = "error line " + std::to_string(e.line) + " outside 1.." + std::to_string(lines);
        return false;
    }
    if (!*e.what()) {
        why = "empty error message";
        return false;
    }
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
    std::string out = read(again);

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
        want += line(labels);
    }
    if (out != want) {
        why = "answers differ from plain():\n" + out + "--- expected ---\n" + want;
        return false;
    }
    return true;
}
