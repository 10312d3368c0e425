#include "harness.h"

#include "solver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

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

bool rejected(const std::string& text, const bad_input& e, std::string& why) {
    long lines = 1 + std::count(text.begin(), text.end(), '\n');
    if (e.line < 1 || e.line > lines) {
        why = "error line " + std::to_string(e.line) + " outside 1.." + std::to_string(lines);
        return false;
    }
    if (!*e.what()) {
        why = "empty error message";
        return false;
    }
    // The case loop would search every case before the bad one.
    if (cost(numbers(text)) > budget) return true;
    input in = from_text(text);
    output out;
    try {
        read(in, out);
        why = "the case loop accepted what the checker rejected";
        return false;
    } catch (const bad_input& f) {
        if (f.line != e.line || std::strcmp(f.what(), e.what()) != 0) {
            why = std::string("checker and case loop disagree: ") + e.what() + " / " + f.what();
            return false;
        }
    }
    return true;
}

}  // namespace

bool fuzz_one(const std::uint8_t* data, std::size_t size, std::string& why) {
    std::string text(reinterpret_cast<const char*>(data), size);
    input in = from_text(text);
    try {
        check(in);
    } catch (const bad_input& e) {
        return rejected(text, e, why);
    }

    // Accepted: the tokens up to where the checker stopped are sound integers.
    std::vector<long> tok = numbers(text.substr(0, in.pos));
    if (cost(tok) > budget) return true;  // too costly to search here: checked only

    input again = from_text(text);
    output out;
    read(again, out);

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
    if (out.buf != want) {
        why = "answers differ from plain():\n" + out.buf + "--- expected ---\n" + want;
        return false;
    }
    return true;
}
