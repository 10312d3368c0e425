// The reader: turns the text of a data set into its cases, packed, and finds
// every fault of the format before any search starts.  What it keeps grows
// with the numbers it has read, never with the white space between them: the
// bytes are read a chunk at a time into one buffer that is refilled in place,
// and a token that a refill cuts in two is carried over in a few bytes of its
// own.

#include "reader.h"

#include "cases.h"
#include "test_hooks.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// What a token stands for, so that a message can name it.  Built for every
// token, so it is plain data; the words are only spelled out on an error.
// How the vertex counts of a case and of the case before it stand in their
// lines, for a message that blames the earlier count: a count typed too
// large takes the next case's count and more for edges, so that the next
// case begins in the middle of a line; one too small leaves an edge's first
// vertex to be read as the next count, on a line with more numbers, where
// the counts before stood alone.
struct layout {
    std::int32_t before_n = -1;  // the vertex count of the case before, -1 for none
    long before_at = 0;          // its line
    bool before_began = false;   // whether it began its line
    bool before_alone = false;   // ...and had it to itself
    bool began = false;          // whether this case's count began its line
    long next_at = 0;            // the line of the number after it, 0 while unread
};

// The token's slot in the data set.
struct slot {
    enum { case_count, vertex_count, first_vertex, second_vertex } kind;
    std::int32_t c;  // case number, from 1
    std::int32_t e;  // edge number within the case, from 1
    std::int32_t n;  // the count the token falls under: the case's vertices, or for a vertex count the cases
    long at;         // the line of that count
    const layout* laid = nullptr;  // for an edge's vertex
};

std::string describe(const slot& s) {
    auto c = std::to_string(s.c);
    auto e = std::to_string(s.e);
    switch (s.kind) {
    case slot::case_count: return "the case count";
    case slot::vertex_count: return "the vertex count of case " + c;
    case slot::first_vertex: return "the first vertex of edge " + e + " of case " + c;
    case slot::second_vertex: return "the second vertex of edge " + e + " of case " + c;
    }
    return "";
}

// Where the count that the token falls under was given, for a token that is
// missing or out of range: a mistyped count shows only there, often many lines
// before the data runs out.  `next_at` is the line of the token at fault, 0
// when the data has run out.
std::string counted(const slot& s, long next_at = 0) {
    auto line = std::to_string(s.at);
    if (s.kind == slot::vertex_count) return " (the case count on line " + line + " is " + std::to_string(s.n) + ")";
    std::string begins = "case " + std::to_string(s.c) + " begins on line " + line + " with " + std::to_string(s.n) + " vertices";
    const layout* l = s.laid;
    if (l && l->before_n >= 0) {
        long after = l->next_at ? l->next_at : s.kind == slot::first_vertex && s.e == 1 ? next_at : 0;
        // A case's count that begins its line and a next one in the middle
        // of a later line; or counts alone on their lines and a next one
        // that is not.
        const char* how = !l->began && l->before_began && s.at != l->before_at ? ", in the middle of a line"
                          : l->began && l->before_alone && after == s.at       ? ", on a line with more numbers"
                                                                               : nullptr;
        if (how)
            return " (" + begins + how + ": the vertex count of case " + std::to_string(s.c - 1) + ", " +
                   std::to_string(l->before_n) + " on line " + std::to_string(l->before_at) + ", may be wrong)";
    }
    return " (" + begins + ")";
}

constexpr std::size_t quoted_most = 24;  // longest token quoted whole

// Bytes as a message shows them, unprintable ones escaped, so that a binary
// file cannot garble the terminal.
std::string escaped(const std::string& raw) {
    std::string q;
    for (unsigned char ch : raw) {
        if (ch == '"' || ch == '\\') {
            q += '\\';
            q += static_cast<char>(ch);
        } else if (ch < 0x21 || ch > 0x7e) {
            static const char hex[] = "0123456789abcdef";
            q += "\\x";
            q += hex[ch >> 4];
            q += hex[ch & 15];
        } else {
            q += static_cast<char>(ch);
        }
    }
    return q;
}

// The token as it stands in the file, cut short.
std::string quote(const std::string& raw, bool cut) { return "\"" + escaped(raw) + (cut ? "...\"" : "\""); }

// The white space that formatted integer extraction skips.
bool blank(int ch) {
    return ch == ' ' || static_cast<unsigned>(ch - '\t') <= '\r' - '\t';  // \t \n \v \f \r
}

// Replaces the buffer's bytes with the next chunk of the file; false at the
// end of the data.  Kept out of line, so that peek() stays small enough to
// inline into the token loops.
__attribute__((noinline)) bool refill(input& in) {
    if (!in.file) return false;
    in.passed += in.buf.size();
    in.buf.resize(in.chunk);
    errno = 0;
    std::size_t got = std::fread(&in.buf[0], 1, in.chunk, in.file);
    int err = errno;
    in.buf.resize(got);
    in.pos = 0;
    // An error after a few good bytes counts too: the data may well go on.
    if (std::ferror(in.file)) throw read_failed{err ? err : EIO};
    return got > 0;
}

int peek(input& in) {
    if (in.pos == in.buf.size() && !refill(in)) return -1;
    return static_cast<unsigned char>(in.buf[in.pos]);
}

// Keeps the bytes of the token from `begin` up to the read position, as far as
// a message quotes them: a refill is about to take them from the buffer, or
// the token is bad.  `len` bytes of the token are read, all of them from
// `begin` on unless an earlier refill kept the first.
void keep(input& in, std::size_t begin, std::size_t len) {
    if (in.pos - begin == len) in.head.clear();
    in.head.append(in.buf, begin, std::min(in.pos - begin, quoted_most - in.head.size()));
}

// Refills the buffer in the middle of a token, of which `len` bytes are read,
// from `begin` on in the buffer so far, keeping its first bytes and moving
// `begin` to the new buffer's start; false at the end of the data.
bool next_chunk(input& in, std::size_t& begin, std::size_t len) {
    keep(in, begin, len);
    bool more = refill(in);
    begin = in.pos;
    return more;
}

// Whether `head`, the first token of a file, is digits in UTF-16 without a
// byte-order mark: a NUL byte beside each digit or sign, before it or after.
bool utf16_digits(const std::string& head) {
    if (head.size() < 2) return false;
    std::size_t nul = head[0] == '\0' ? 0 : 1;  // where the NUL bytes stand: even or odd places
    bool digit = false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        char ch = head[i];
        if ((i % 2 == nul) != (ch == '\0')) return false;
        if (ch != '\0' && ch != '+' && ch != '-' && (ch < '0' || ch > '9')) return false;
        digit |= ch >= '0' && ch <= '9';
    }
    return digit;
}

// The first character that `head` holds that looks like white space or a
// digit and is neither, named after its bytes as a message quotes them,
// with what to do about it; empty if there is none.  Word processors put
// no-break and narrow no-break spaces between numbers, in UTF-8 or, saved
// as Windows-1252, as the lone byte \xa0; numbers copied from a table or a
// web page bring figure, thin and zero-width spaces with them; two files
// joined with cat leave the second one's byte-order mark inside; and an
// input method for Chinese or Japanese types full-width digits.
std::string lookalike(const std::string& head) {
    static const struct {
        const char* bytes;
        const char* name;
    } spaces[] = {
        {"\xc2\xa0", "a no-break space, U+00A0"},
        {"\xe2\x80\x87", "a figure space, U+2007"},
        {"\xe2\x80\x89", "a thin space, U+2009"},
        {"\xe2\x80\xaf", "a narrow no-break space, U+202F"},
        {"\xe3\x80\x80", "an ideographic space, U+3000"},
    };
    const std::string separate = "; separate the numbers with plain spaces";
    for (std::size_t i = 0; i < head.size(); ++i) {
        for (const auto& sp : spaces)
            if (head.compare(i, std::strlen(sp.bytes), sp.bytes) == 0) return escaped(sp.bytes) + " is " + sp.name + separate;
        if (head.compare(i, 3, "\xe2\x80\x8b") == 0)
            return escaped("\xe2\x80\x8b") + " is a zero-width space, U+200B; separate the numbers with plain spaces only";
        if (head.compare(i, 3, "\xef\xbb\xbf") == 0)
            return escaped("\xef\xbb\xbf") + " is a byte-order mark, U+FEFF, which begins a file: were files joined? "
                                              "save each without one";
        if (head.compare(i, 2, "\xef\xbc") == 0 && i + 2 < head.size()) {
            auto d = static_cast<unsigned char>(head[i + 2]);
            if (d >= 0x90 && d <= 0x99)
                return escaped(head.substr(i, 3)) + " is a full-width digit " + static_cast<char>('0' + d - 0x90) +
                       ", U+FF1" + static_cast<char>('0' + d - 0x90) + "; write the numbers in ASCII digits";
        }
        if (static_cast<unsigned char>(head[i]) == 0xa0 && (i == 0 || static_cast<unsigned char>(head[i - 1]) != 0xc2))
            return escaped("\xa0") + " is a no-break space in Windows-1252" + separate + ", or save the file as UTF-8";
    }
    return "";
}

// A hint for bytes that a word processor or an editor's encoding leaves in a
// file, or nothing: the format is plain decimal digits and ASCII white space.
// Some editors, and PowerShell's redirection, begin a text file with a
// byte-order mark or write it in UTF-16.  `first_token` says the token is
// the file's first, `first_byte` that nothing stands before it.
std::string hint(const std::string& head, bool first_token, bool first_byte) {
    if (first_byte && head.compare(0, 3, "\xef\xbb\xbf") == 0)
        return " (the file begins with a UTF-8 byte-order mark; save it without one)";
    if (first_byte && (head.compare(0, 2, "\xff\xfe") == 0 || head.compare(0, 2, "\xfe\xff") == 0))
        return " (the file is in UTF-16; save it as plain text: ASCII, or UTF-8 without a byte-order mark)";
    if (first_token && utf16_digits(head))
        return " (a NUL byte beside each digit: the file seems to be in UTF-16; save it as plain text: ASCII, or UTF-8 "
               "without a byte-order mark)";
    std::string like = lookalike(head);
    if (!like.empty()) return " (" + like + ")";
    return "";
}

// What is wrong with a token that integer() cannot take.
enum class fault { outside_range, not_a_number };

// Throws the fault of the token just read, `len` bytes long, whose first
// bytes are in.head.  Out of line, so that the token loop keeps its
// registers.
[[noreturn]] __attribute__((noinline)) void refuse(const input& in, const slot& s, fault f, std::size_t len) {
    std::string found = "expected " + describe(s) + ", found ";
    bool cut = len > quoted_most;
    if (f == fault::outside_range)
        throw bad_input(in.line, found + in.head + (cut ? "..." : "") + ", which is outside the 32-bit range");
    // Whether the token is the file's very first, where a byte-order mark
    // or UTF-16 would show.
    bool first_byte = s.kind == slot::case_count && in.passed + in.pos == len;
    throw bad_input(in.line, found + quote(in.head, cut) + hint(in.head, s.kind == slot::case_count, first_byte));
}

// Throws the fault of a token that the data lacks.
[[noreturn]] __attribute__((noinline)) void ended(const input& in, const slot& s) {
    std::string found = "expected " + describe(s) + ", found the end of the file";
    throw bad_input(in.last, s.kind == slot::case_count ? found : found + counted(s));
}

// Reads on in a token known to be bad, `len` bytes of it read from `begin`
// on, until the bytes a message quotes are all there and one more says that
// it goes on.  Reading the rest, which may never end (/dev/zero), would tell
// nothing more.
__attribute__((noinline)) void skim(input& in, std::size_t& begin, std::size_t& len) {
    while (len <= quoted_most) {
        if (in.pos == in.buf.size() && !next_chunk(in, begin, len)) return;
        if (blank(static_cast<unsigned char>(in.buf[in.pos]))) return;
        ++in.pos;
        ++len;
    }
}

// Moves the read position past the white space before the next token,
// counting its lines, and returns the token's first byte, or -1 at the end
// of the data.
int skip_blanks(input& in) {
    int ch;
    while (blank(ch = peek(in))) {
        in.line += ch == '\n';
        ++in.pos;
        // A CR ends a line too, as in old Mac files, and takes the LF of a
        // CR LF with it.
        if (ch == '\r') {
            ++in.line;
            if (peek(in) == '\n') ++in.pos;
        }
    }
    return ch;
}

// What parse() found in a token.
struct parsed {
    bool ok;             // a sign at most and digits, nothing else
    bool neg;
    std::size_t digits;  // how many
    std::int64_t v;      // stops growing once past the 32-bit range
};

// Reads the token at the read position up to the white space or the end of
// the data after it, from `begin` on in the buffer, `len` bytes of it read
// so far.  A token that is no number is read only as far as a message quotes
// it.
__attribute__((always_inline)) inline parsed parse(input& in, std::size_t& begin, std::size_t& len) {
    parsed t{true, in.buf[in.pos] == '-', 0, 0};
    for (;; ++in.pos, ++len) {
        if (in.pos == in.buf.size() && !next_chunk(in, begin, len)) break;
        int ch = static_cast<unsigned char>(in.buf[in.pos]);
        if (blank(ch)) break;
        if (ch >= '0' && ch <= '9') {
            ++t.digits;
            if (t.v <= INT64_C(1) << 32) t.v = t.v * 10 + (ch - '0');
        } else if (len > 0 || (ch != '-' && ch != '+')) {
            t.ok = false;
            skim(in, begin, len);
            break;
        }
    }
    return t;
}

// Reads one token as a 32-bit integer: an optional sign, then decimal digits,
// then white space or the end of the data.  Its first bytes are kept for a
// message before each refill, which takes the rest of it from the buffer.
std::int32_t integer(input& in, const slot& s) {
    if (skip_blanks(in) < 0) ended(in, s);
    in.last = in.line;
    std::size_t begin = in.pos;  // where the token, or the part of it since the last refill, starts
    std::size_t len = 0;         // bytes of the token read, however many
    parsed t = parse(in, begin, len);
    if (!t.ok || t.digits == 0 || (t.neg ? -t.v < INT32_MIN : t.v > INT32_MAX)) {
        keep(in, begin, len);
        refuse(in, s, t.ok && t.digits > 0 ? fault::outside_range : fault::not_a_number, len);
    }
    return static_cast<std::int32_t>(t.neg ? -t.v : t.v);
}

// Three ways read the tokens, fastest first: a tiny case whole
// (cursor::tiny_case()), one usual token (cursor::usual()), and any token
// (integer(), through nonnegative() and vertex()).  Which one takes a case
// depends on where it falls in the buffer as well as on how it is written:
// the first two look only at bytes already in the buffer, so near its end,
// where a refill in place would take the bytes they stand on, and at the
// end of the data, the next way down takes over.  Letting the shortcuts
// read across a refill would need the buffer to keep the bytes before it,
// which a buffer refilled in place does not.  The tests read every case
// every way, from memory and in pieces, and hold the answers, the messages
// and the packed cases the same.

// A whole case of one to tiny_most vertices as it usually stands: every
// token one digit after a blank or a line feed.  Past the vertex count the
// bytes are read 8 at a time as four 16-bit lanes, each a blank, low, and a
// digit, high: lane j holds vertex j of the edges, and lane 2n - 2 the
// blank that ends the last one, which is left unread.  Its edges come out
// as edge bytes (cases.h), so a tiny case is a small one.
constexpr int tiny_most = 8;
static_assert(tiny_most <= small_most && tiny_most <= 9, "a tiny case's vertices are digits and pack a byte an edge");
constexpr std::uint64_t every_lane(std::uint64_t v) { return v * 0x0001000100010001u; }
constexpr std::uint64_t test_bits = every_lane(0x8000);  // each lane's test bit

// The bytes tiny_read<N>() looks at, from the blank or line feed before the
// vertex count on: that byte, the count, and the words of the edges.
constexpr std::ptrdiff_t tiny_bytes(int n) { return n == 1 ? 3 : 2 + 8 * ((n + 1) / 2); }

// In lanes [0, count), the test bit.
constexpr std::uint64_t first_lanes(int count) {
    return count <= 0 ? 0 : count >= 4 ? test_bits : test_bits & ((std::uint64_t{1} << (16 * count)) - 1);
}

// The 8 bytes at `p`, the first lowest.
std::uint64_t eight_bytes(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// Checks the case of N vertices whose vertex count is at p[1] (tiny_bytes(N)
// bytes readable from p) and, when it is a tiny one, puts each edge's byte
// at to[] (room for N - 1) and returns the line feeds before its last token
// plus one; 0 when it is not.
template <int N>
int tiny_read(const unsigned char* p, unsigned char* to) {
    const std::uint64_t even = every_lane(0xff);
    std::uint64_t bad = p[0] != ' ' && p[0] != '\n', feeds = p[0] == '\n';
    if (N == 1) return bad || (p[2] != ' ' && p[2] != '\n') ? 0 : static_cast<int>(feeds) + 1;
    for (int w = 0; w < (N + 1) / 2; ++w) {
        std::uint64_t x = eight_bytes(p + 2 + 8 * w), lo = x & even, hi = x >> 8 & even;
        std::uint64_t space = ~((lo ^ every_lane(' ')) + every_lane(0x7fff)) & test_bits;
        std::uint64_t feed = ~((lo ^ every_lane('\n')) + every_lane(0x7fff)) & test_bits;
        // A digit from '1' to N: at least '1', and not past N.
        std::uint64_t in_range = (hi + every_lane(0x8000 - '1')) & ~(hi + every_lane(0x8000 - '1' - N)) & test_bits;
        bad |= (first_lanes(2 * N - 1 - 4 * w) & ~(space | feed)) | (first_lanes(2 * N - 2 - 4 * w) & ~in_range);
        feeds += (feed & first_lanes(2 * N - 2 - 4 * w)) >> 15;
        // Vertices from 0, each edge's second one shifted onto its first as
        // an edge byte has them: the edges' bytes at bits 0 and 32.
        std::uint64_t v = hi - every_lane('1');
        v |= v >> (16 - edge_shift);
        if (2 * w < N - 1) to[2 * w] = static_cast<unsigned char>(v);
        if (2 * w + 1 < N - 1) to[2 * w + 1] = static_cast<unsigned char>(v >> 32);
    }
    if (bad) return 0;
    return static_cast<int>((feeds * every_lane(1)) >> 48) + 1;
}

// The same for a case as it stands in a file with CR LF line ends, the
// vertex count and each edge on a line of its own, the edge's vertices one
// digit each with a blank between: CR LF and the count, then CR LF and three
// bytes an edge, then the byte after the last.
constexpr std::ptrdiff_t tiny_cr_lf_bytes(int n) { return 3 + 5 * (n - 1) + 1; }

// A token read on a shortcut has at most this many digits.
constexpr std::ptrdiff_t usual_digits = 9;

// The usual tokens, read on a copy of the position: blanks and line feeds,
// then one to usual_digits digits and a blank, all well inside the buffer,
// so that no refill, sign or range needs a look.  Anything else is
// integer()'s to read, once hand_back() has returned the position to it.
struct cursor {
    input& in;
    // The read position; the last one from which a usual token can be read
    // whole without passing the buffer's end; and its end.
    const unsigned char *p, *usual_end, *end;
    long line;  // also the line of the last token, as after every token
    explicit cursor(input& i) : in(i) { catch_up(); }
    // Takes the position up from the input, after integer() has read on.
    void catch_up() {
        auto b = reinterpret_cast<const unsigned char*>(in.buf.data());
        auto size = static_cast<std::ptrdiff_t>(in.buf.size());
        p = b + in.pos;
        usual_end = size <= usual_digits ? b : b + size - (usual_digits + 1);
        end = b + size;
        line = in.line;
    }
    // Returns the position to the input, for integer() to read on.
    void hand_back() {
        in.pos = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(in.buf.data()));
        in.line = in.last = line;
    }
    // Reads the next token the general way with `read`, nonnegative() or
    // vertex(), into slot `s`.
    template <class Read>
    std::uint32_t general(Read read, const slot& s) {
        hand_back();
        auto v = static_cast<std::uint32_t>(read(in, s));
        catch_up();
        return v;
    }
    // The whole next case when it is a tiny one, its edges' bytes put at
    // `to` (room for tiny_most - 1); its vertex count, or 0.
    int tiny_case(unsigned char* to) {
        if (end - p < tiny_bytes(tiny_most)) return 0;
        if (p[0] == '\r') return tiny_case_cr_lf(to);
        int n = p[1] - '0', feeds = 0;
        static_assert(tiny_most == 8, "a case below for each size");
        switch (n) {
        case 1: feeds = tiny_read<1>(p, to); break;
        case 2: feeds = tiny_read<2>(p, to); break;
        case 3: feeds = tiny_read<3>(p, to); break;
        case 4: feeds = tiny_read<4>(p, to); break;
        case 5: feeds = tiny_read<5>(p, to); break;
        case 6: feeds = tiny_read<6>(p, to); break;
        case 7: feeds = tiny_read<7>(p, to); break;
        case 8: feeds = tiny_read<8>(p, to); break;
        default: return 0;
        }
        if (!feeds) return 0;
        p += 4 * n - 2;
        line += feeds - 1;
        return n;
    }
    // The same for a case as it stands in a file with CR LF line ends (see
    // tiny_cr_lf_bytes()).  Any other layout is left to the token by token
    // read.
    int tiny_case_cr_lf(unsigned char* to) {
        if (end - p < tiny_cr_lf_bytes(tiny_most) || p[1] != '\n') return 0;
        auto n = static_cast<unsigned>(p[2] - '0');
        if (n - 1 >= tiny_most) return 0;
        const unsigned char* q = p + 3;  // past the vertex count
        for (unsigned e = 0; e + 1 < n; ++e, q += 5) {
            unsigned u = q[2] - '1', v = q[4] - '1';
            if (q[0] != '\r' || q[1] != '\n' || q[3] != ' ' || u >= n || v >= n) return 0;
            to[e] = edge_byte(u + 1, v + 1);
        }
        if (!blank(*q)) return 0;
        p = q;
        line += n;  // a line feed before the vertex count and before each edge
        return static_cast<int>(n);
    }
    // The next token as `v` when it is the usual one, from `least` to
    // `greatest`.
    bool usual(std::uint32_t& v, std::uint32_t least, std::uint32_t greatest) {
        const unsigned char* q = p;
        if (q >= usual_end) return false;
        long l = line;
        unsigned c = *q;
        for (; c <= ' '; c = *++q) {
            if (c == '\n') ++l;
            else if (c != ' ') return false;
            if (q >= usual_end) return false;
        }
        std::uint32_t x = c - 0x30u, d;
        if (x > 9) return false;
        const unsigned char* t = q + usual_digits + 1;  // past the longest usual token
        for (++q; q < t && (d = *q - 0x30u) <= 9; ++q) x = x * 10 + d;
        if (q == t || !blank(*q) || x < least || x > greatest) return false;
        v = x;
        p = q;
        line = l;
        return true;
    }
};

std::int32_t nonnegative(input& in, const slot& s) {
    std::int32_t v = integer(in, s);
    if (v < 0) throw bad_input(in.line, "expected " + describe(s) + ", found " + std::to_string(v) + ", which is negative");
    return v;
}

[[noreturn]] __attribute__((noinline)) void outside(const input& in, const slot& s, std::int32_t v) {
    throw bad_input(in.line, "vertex " + std::to_string(v) + " is outside 1.." + std::to_string(s.n) + counted(s, in.line));
}

std::int32_t vertex(input& in, const slot& s) {
    std::int32_t v = integer(in, s);
    if (v < 1 || v > s.n) outside(in, s, v);
    return v;
}

// How the vertex count of a case stood in its lines, as the layout of the
// next case takes it.
struct count_line {
    std::int32_t n = -1;  // the count; -1 for no case
    long at = 0;          // its line
    bool began = false;   // whether it began its line
    long next_at = 0;     // the line of the number after it, 0 for none
};

// The layout of a case whose count stands on line n_at, the token before it
// on line from_line, after a case whose count stood as `before` says.
layout laid_after(const count_line& before, long n_at, long from_line) {
    layout l;
    l.before_n = before.n;
    l.before_at = before.at;
    l.before_began = before.began;
    l.before_alone = before.began && (before.next_at ? before.next_at : n_at) > before.at;
    l.began = n_at > from_line;
    return l;
}

// How the count of a case read whole stood, from the bytes where it began,
// `tiny`, which end where the cursor `k` stands: a blank or a line end, the
// count, and either a blank or a line end before the first edge; or CR LF,
// the count, and each edge on a line of its own.  They are still in the
// buffer: only integer() refills it.
count_line tiny_count_line(const unsigned char* tiny, const cursor& k) {
    bool cr_lf = tiny[0] == '\r';
    count_line c;
    c.n = tiny[cr_lf ? 2 : 1] - '0';
    c.began = cr_lf || tiny[0] == '\n';
    c.at = k.line - std::count(tiny + (cr_lf ? 2 : 1), k.p, '\n');
    c.next_at = c.n < 2 ? 0 : cr_lf || tiny[2] == '\n' ? c.at + 1 : c.at;
    return c;
}

// Reads the edges of case c, of n vertices whose count stands on line n_at
// as `laid` says, into `out`.
void read_edges(cursor& k, packer& out, layout& laid, std::int32_t c, std::int32_t n, long n_at) {
    auto greatest = static_cast<std::uint32_t>(n);
    for (std::int32_t i = 1; i < n; ++i) {
        std::uint32_t u, v;
        if (!k.usual(u, 1, greatest)) u = k.general(vertex, {slot::first_vertex, c, i, n, n_at, &laid});
        if (i == 1) laid.next_at = k.line;
        if (!k.usual(v, 1, greatest)) v = k.general(vertex, {slot::second_vertex, c, i, n, n_at, &laid});
        out.edge(u, v, n);
    }
}

// Reads case c of t, after a case whose count stood as `before` says, number
// by number into `out`; how its own count stands.  The case count is on
// line t_at.
count_line read_case(cursor& k, packer& out, const count_line& before, std::int32_t c, std::int32_t t, long t_at) {
    long from_line = k.line;  // of the token before the count
    std::uint32_t v;
    if (!k.usual(v, 0, UINT32_MAX)) v = k.general(nonnegative, {slot::vertex_count, c, 0, t, t_at});
    long n_at = k.line;
    layout laid = laid_after(before, n_at, from_line);
    auto n = static_cast<std::int32_t>(v);
    out.vertex_count(v);
    read_edges(k, out, laid, c, n, n_at);
    return {n, n_at, laid.began, laid.next_at};
}

}  // namespace

input from_text(std::string text) {
    input in;
    in.buf = std::move(text);
    return in;
}

input from_file(std::FILE* f, std::size_t chunk) {
    input in;
    in.file = f;
    in.chunk = std::max<std::size_t>(chunk, 1);
    return in;
}

// Grown number by number, never sized from a count: a false count costs
// nothing until the data behind it is really there.  Counted from 0 and
// below t, so that the largest t cannot overflow the case number.  Each case
// is tried whole by the cursor first, then number by number; each number is
// tried by the cursor first, and read by nonnegative() or vertex() when it
// is anything but the usual, or out of range.
dataset load(input& in) {
    dataset d;
    d.t = nonnegative(in, {slot::case_count, 0, 0, 0, 0});
    long t_at = in.last;
    cursor k(in);
    packer::buffer gathered;
    packer out(d.packed, gathered);
    // How the count of the case before stood in its lines: noted as cases
    // are read number by number, and for a case read whole, where only the
    // bytes where it began are kept, worked out from them when the next
    // case is not.
    count_line before;
    const unsigned char* tiny = nullptr;  // where the case before began, when it was read whole
    for (std::int32_t done = 0; done < d.t; ++done) {
        const unsigned char* from = k.p;
        if (int n = k.tiny_case(out.small_edges())) {
            out.small_case(n);
            tiny = from;
            continue;
        }
        if (tiny) before = tiny_count_line(tiny, k);
        tiny = nullptr;
        before = read_case(k, out, before, done + 1, d.t, t_at);
    }
    k.hand_back();
    out.flush();
    return d;
}
