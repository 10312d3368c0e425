// The reader: turns the text of a data set into its cases, packed, and finds
// every fault of the format before any search starts.  What it keeps grows
// with the numbers it has read, never with the white space between them: the
// bytes are read a chunk at a time into one buffer that is refilled in place,
// and a token that a refill cuts in two is carried over in a few bytes of its
// own.

#include "reader.h"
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
    std::int32_t before = -1;   // the vertex count of the case before, -1 for none
    long before_at = 0;         // its line
    bool before_first = false;  // whether it began its line
    bool before_alone = false;  // ...and had it to itself
    bool first = false;         // whether this case's count began its line
    long next_at = 0;           // the line of the number after it, 0 while unread
};

struct place {
    enum { cases, vertices, first, second } kind;
    std::int32_t c;  // case number, from 1
    std::int32_t e;  // edge number within the case, from 1
    std::int32_t n;  // the count the token falls under: the case's vertices, or for a vertex count the cases
    long at;         // the line of that count
    const layout* shape = nullptr;  // for an edge's vertex
};

std::string describe(const place& p) {
    auto c = std::to_string(p.c);
    auto e = std::to_string(p.e);
    switch (p.kind) {
    case place::cases: return "the case count";
    case place::vertices: return "the vertex count of case " + c;
    case place::first: return "the first vertex of edge " + e + " of case " + c;
    case place::second: return "the second vertex of edge " + e + " of case " + c;
    }
    return "";
}

// Where the count that the token falls under was given, for a token that is
// missing or out of range: a mistyped count shows only there, often many lines
// before the data runs out.  `next_at` is the line of the token at fault, 0
// when the data has run out.
std::string counted(const place& p, long next_at = 0) {
    auto line = std::to_string(p.at);
    if (p.kind == place::vertices) return " (the case count on line " + line + " is " + std::to_string(p.n) + ")";
    std::string begins = "case " + std::to_string(p.c) + " begins on line " + line + " with " + std::to_string(p.n) + " vertices";
    const layout* s = p.shape;
    if (s && s->before >= 0) {
        long after = s->next_at ? s->next_at : p.kind == place::first && p.e == 1 ? next_at : 0;
        // A case's count that begins its line and a next one in the middle
        // of a later line; or counts alone on their lines and a next one
        // that is not.
        const char* how = !s->first && s->before_first && p.at != s->before_at ? ", in the middle of a line"
                          : s->first && s->before_alone && after == p.at       ? ", on a line with more numbers"
                                                                               : nullptr;
        if (how)
            return " (" + begins + how + ": the vertex count of case " + std::to_string(p.c - 1) + ", " +
                   std::to_string(s->before) + " on line " + std::to_string(s->before_at) + ", may be wrong)";
    }
    return " (" + begins + ")";
}

constexpr std::size_t shown = 24;  // longest token quoted whole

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
    in.before += in.buf.size();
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
    in.head.append(in.buf, begin, std::min(in.pos - begin, shown - in.head.size()));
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
// byte-order mark or write it in UTF-16.  `first` says the token is the
// file's first, `first_byte` that nothing stands before it.
std::string hint(const std::string& head, bool first, bool first_byte) {
    if (first_byte && head.compare(0, 3, "\xef\xbb\xbf") == 0)
        return " (the file begins with a UTF-8 byte-order mark; save it without one)";
    if (first_byte && (head.compare(0, 2, "\xff\xfe") == 0 || head.compare(0, 2, "\xfe\xff") == 0))
        return " (the file is in UTF-16; save it as plain text: ASCII, or UTF-8 without a byte-order mark)";
    if (first && utf16_digits(head))
        return " (a NUL byte beside each digit: the file seems to be in UTF-16; save it as plain text: ASCII, or UTF-8 "
               "without a byte-order mark)";
    std::string like = lookalike(head);
    if (!like.empty()) return " (" + like + ")";
    return "";
}

// What is wrong with a token that number() cannot take.
enum class fault { outside_range, not_a_number };

// Throws the fault of the token just read, `len` bytes long, whose first
// bytes are in.head.  Out of line, so that the token loop keeps its
// registers.
[[noreturn]] __attribute__((noinline)) void refuse(const input& in, const place& p, fault f, std::size_t len) {
    std::string found = "expected " + describe(p) + ", found ";
    bool cut = len > shown;
    if (f == fault::outside_range)
        throw bad_input(in.line, found + in.head + (cut ? "..." : "") + ", which is outside the 32-bit range");
    // Whether the token is the file's very first, where a byte-order mark
    // or UTF-16 would show.
    bool first_byte = p.kind == place::cases && in.before + in.pos == len;
    throw bad_input(in.line, found + quote(in.head, cut) + hint(in.head, p.kind == place::cases, first_byte));
}

// Throws the fault of a token that the data lacks.
[[noreturn]] __attribute__((noinline)) void ended(const input& in, const place& p) {
    std::string found = "expected " + describe(p) + ", found the end of the file";
    throw bad_input(in.last, p.kind == place::cases ? found : found + counted(p));
}

// Reads on in a token known to be bad, `len` bytes of it read from `begin`
// on, until the bytes a message quotes are all there and one more says that
// it goes on.  Reading the rest, which may never end (/dev/zero), would tell
// nothing more.
__attribute__((noinline)) void skim(input& in, std::size_t& begin, std::size_t& len) {
    while (len <= shown) {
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
std::int32_t number(input& in, const place& p) {
    if (skip_blanks(in) < 0) ended(in, p);
    in.last = in.line;
    std::size_t begin = in.pos;  // where the token, or the part of it since the last refill, starts
    std::size_t len = 0;         // bytes of the token read, however many
    parsed t = parse(in, begin, len);
    if (!t.ok || t.digits == 0 || (t.neg ? -t.v < INT32_MIN : t.v > INT32_MAX)) {
        keep(in, begin, len);
        refuse(in, p, t.ok && t.digits > 0 ? fault::outside_range : fault::not_a_number, len);
    }
    return static_cast<std::int32_t>(t.neg ? -t.v : t.v);
}

// A whole case of one to eight vertices as it usually stands: every token
// one digit after a blank or a line feed.  Past the vertex count the bytes
// are read 8 at a time as four 16-bit lanes, each a blank, low, and a digit,
// high: lane j holds vertex j of the edges, and lane 2n - 2 the blank that
// ends the last one, which is left unread.
constexpr std::uint64_t every_lane(std::uint64_t v) { return v * 0x0001000100010001u; }
constexpr std::uint64_t high = every_lane(0x8000);  // each lane's test bit

// In lanes [0, count), the test bit.
constexpr std::uint64_t first_lanes(int count) {
    return count <= 0 ? 0 : count >= 4 ? high : high & ((std::uint64_t{1} << (16 * count)) - 1);
}

// The 8 bytes at `p`, the first lowest.
std::uint64_t word(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// Checks the case of N vertices whose vertex count is at p[1] (36 bytes
// readable from p) and, when it is a tiny one, puts each edge's byte at to[]
// (room for 7) and returns the line feeds before its last token plus one;
// 0 when it is not.
template <int N>
int tiny_read(const unsigned char* p, unsigned char* to) {
    const std::uint64_t even = every_lane(0xff);
    std::uint64_t bad = p[0] != ' ' && p[0] != '\n', feeds = p[0] == '\n';
    if (N == 1) return bad || (p[2] != ' ' && p[2] != '\n') ? 0 : static_cast<int>(feeds) + 1;
    for (int w = 0; w < (N + 1) / 2; ++w) {
        std::uint64_t x = word(p + 2 + 8 * w), lo = x & even, hi = x >> 8 & even;
        std::uint64_t space = ~((lo ^ every_lane(' ')) + every_lane(0x7fff)) & high;
        std::uint64_t feed = ~((lo ^ every_lane('\n')) + every_lane(0x7fff)) & high;
        // A digit from '1' to N: at least '1', and not past N.
        std::uint64_t in_range = (hi + every_lane(0x8000 - '1')) & ~(hi + every_lane(0x8000 - '1' - N)) & high;
        bad |= (first_lanes(2 * N - 1 - 4 * w) & ~(space | feed)) | (first_lanes(2 * N - 2 - 4 * w) & ~in_range);
        feeds += (feed & first_lanes(2 * N - 2 - 4 * w)) >> 15;
        // Vertices from 0, three bits each: u | v << 3 at bits 0 and 32.
        std::uint64_t v = hi - every_lane('1');
        v |= v >> 13;
        if (2 * w < N - 1) to[2 * w] = static_cast<unsigned char>(v);
        if (2 * w + 1 < N - 1) to[2 * w + 1] = static_cast<unsigned char>(v >> 32);
    }
    if (bad) return 0;
    return static_cast<int>((feeds * every_lane(1)) >> 48) + 1;
}

// The usual tokens, read on a copy of the position: blanks and line feeds,
// then one to nine digits and a blank, all well inside the buffer, so that
// no refill, sign or range needs a look.  Anything else is number()'s to
// read, once give_back() has returned the position to it.
struct cursor {
    input& in;
    const unsigned char *p, *stop, *end;  // the read position, 16 bytes before the buffer's end, and its end
    long line;  // also the line of the last token, as after every token
    explicit cursor(input& i) : in(i) { take(); }
    // Takes the position up from the input, after number() has read on.
    void take() {
        auto b = reinterpret_cast<const unsigned char*>(in.buf.data());
        p = b + in.pos;
        stop = in.buf.size() < 16 ? b : b + in.buf.size() - 16;
        end = b + in.buf.size();
        line = in.line;
    }
    // Returns the position to the input, for number() to read on.
    void give_back() {
        in.pos = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(in.buf.data()));
        in.line = in.last = line;
    }
    // The whole next case when it is a tiny one, its edges' bytes put at
    // `to` (room for 7); its vertex count, or 0.
    int whole(unsigned char* to) {
        if (end - p < 36) return 0;
        if (p[0] == '\r') return whole_cr_lf(to);
        int n = p[1] - '0', feeds = 0;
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
    // The same for a case as it stands in a file with CR LF line ends: the
    // vertex count and each edge on a line of its own, the edge's vertices
    // one digit each with a blank between.  Any other layout is left to the
    // token by token read.
    int whole_cr_lf(unsigned char* to) {
        if (end - p < 40 || p[1] != '\n') return 0;
        auto n = static_cast<unsigned>(p[2] - '0');
        if (n - 1 >= 8) return 0;
        const unsigned char* q = p + 3;  // past the vertex count
        for (unsigned e = 0; e + 1 < n; ++e, q += 5) {
            unsigned u = q[2] - '1', v = q[4] - '1';
            if (q[0] != '\r' || q[1] != '\n' || q[3] != ' ' || u >= n || v >= n) return 0;
            to[e] = static_cast<unsigned char>(u | v << 3);
        }
        if (!blank(*q)) return 0;
        p = q;
        line += n;  // a line feed before the vertex count and before each edge
        return static_cast<int>(n);
    }
    // The next token as `v` when it is the usual one, from `low` to `high`.
    bool next(std::uint32_t& v, std::uint32_t low, std::uint32_t high) {
        const unsigned char* q = p;
        if (q >= stop) return false;
        long l = line;
        unsigned c = *q;
        for (; c <= ' '; c = *++q) {
            if (c == '\n') ++l;
            else if (c != ' ') return false;
            if (q >= stop) return false;
        }
        std::uint32_t x = c - 0x30u, d;
        if (x > 9) return false;
        const unsigned char* t = q + 10;
        for (++q; q < t && (d = *q - 0x30u) <= 9; ++q) x = x * 10 + d;
        if (q == t || !blank(*q) || x < low || x > high) return false;
        v = x;
        p = q;
        line = l;
        return true;
    }
};

std::int32_t count(input& in, const place& p) {
    std::int32_t v = number(in, p);
    if (v < 0) throw bad_input(in.line, "expected " + describe(p) + ", found " + std::to_string(v) + ", which is negative");
    return v;
}

[[noreturn]] __attribute__((noinline)) void outside(const input& in, const place& p, std::int32_t v) {
    throw bad_input(in.line, "vertex " + std::to_string(v) + " is outside 1.." + std::to_string(p.n) + counted(p, in.line));
}

std::int32_t vertex(input& in, const place& p) {
    std::int32_t v = number(in, p);
    if (v < 1 || v > p.n) outside(in, p, v);
    return v;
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

// Appends `v` in groups of seven bits, lowest first, the high bit of a byte
// set when another follows: a number below 128 takes one byte.
void pack(std::string& s, std::uint32_t v) {
    while (v >= 0x80) {
        s += static_cast<char>(v | 0x80);
        v >>= 7;
    }
    s += static_cast<char>(v);
}

std::uint32_t unpack(const std::string& s, std::size_t& at) {
    std::uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
        auto b = static_cast<unsigned char>(s[at++]);
        v |= static_cast<std::uint32_t>(b & 0x7f) << shift;
        if (b < 0x80) return v;
    }
}

std::uint8_t edge_byte(std::uint32_t u, std::uint32_t v) { return static_cast<std::uint8_t>((u - 1) | (v - 1) << 3); }

dataset load(input& in) {
    dataset d;
    d.t = count(in, {place::cases, 0, 0, 0, 0});
    long t_at = in.last;
    // Grown number by number, never sized from a count: a false count costs
    // nothing until the data behind it is really there.
    // Counted from 0 and below t, so that the largest t cannot overflow c.
    // Each number is tried by the cursor first, and read by count() or
    // vertex() when it is anything but the usual, or out of range.  The
    // packed bytes gather in a few kilobytes of their own first.
    cursor k(in);
    char pend[4096];
    std::size_t np = 0;
    auto pack_pending = [&](std::uint32_t v) {
        if (np > sizeof pend - 5) d.packed.append(pend, np), np = 0;
        for (; v >= 0x80; v >>= 7) pend[np++] = static_cast<char>(v | 0x80);
        pend[np++] = static_cast<char>(v);
    };
    std::uint32_t v;
    // How the count of the case being read and the one before it stand in
    // their lines: noted as cases are read number by number, and for a case
    // read whole, where only the bytes where it began are kept, worked out
    // from them when the next case is not.
    layout shape;
    const unsigned char* tiny = nullptr;  // where the case before began, when it was read whole
    std::int32_t last_n = -1;  // the case before, read number by number: its count, as in layout
    long last_at = 0, last_next = 0;
    bool last_first = false;
    for (std::int32_t done = 0; done < d.t; ++done) {
        if (np > sizeof pend - 16) d.packed.append(pend, np), np = 0;
        const unsigned char* from = k.p;
        if (int n = k.whole(reinterpret_cast<unsigned char*>(pend + np + 1))) {
            pend[np] = static_cast<char>(n);
            np += static_cast<std::size_t>(n);
            tiny = from;
            continue;
        }
        long from_line = k.line;  // of the token before the count
        if (tiny) {
            // A blank or a line end, the count, and either a blank or a line
            // end before the first edge; or CR LF, the count, and each edge
            // on a line of its own.  Its bytes, which end where the reading
            // stands, are still in the buffer: only number() refills it.
            bool cr_lf = tiny[0] == '\r';
            last_n = tiny[cr_lf ? 2 : 1] - '0';
            last_first = cr_lf || tiny[0] == '\n';
            last_at = k.line - std::count(tiny + (cr_lf ? 2 : 1), k.p, '\n');
            last_next = last_n < 2 ? 0 : cr_lf || tiny[2] == '\n' ? last_at + 1 : last_at;
            tiny = nullptr;
        }
        std::int32_t c = done + 1;
        long n_at;  // the line of the vertex count, for messages about the case
        if (k.next(v, 0, UINT32_MAX)) {
            n_at = k.line;
        } else {
            k.give_back();
            v = static_cast<std::uint32_t>(count(in, {place::vertices, c, 0, d.t, t_at}));
            n_at = in.last;
            k.take();
        }
        shape.before = last_n;
        shape.before_at = last_at;
        shape.before_first = last_first;
        shape.before_alone = last_first && (last_next ? last_next : n_at) > last_at;
        shape.first = n_at > from_line;
        shape.next_at = 0;
        auto n = static_cast<std::int32_t>(v);
        pack_pending(v);
        for (std::int32_t i = 1; i < n; ++i) {
            std::uint32_t u;
            if (!k.next(u, 1, static_cast<std::uint32_t>(n))) {
                k.give_back();
                u = static_cast<std::uint32_t>(vertex(in, {place::first, c, i, n, n_at, &shape}));
                k.take();
            }
            if (i == 1) shape.next_at = k.line;
            if (!k.next(v, 1, static_cast<std::uint32_t>(n))) {
                k.give_back();
                v = static_cast<std::uint32_t>(vertex(in, {place::second, c, i, n, n_at, &shape}));
                k.take();
            }
            if (n <= small_most) {
                pack_pending(edge_byte(u, v));
            } else {
                pack_pending(u);
                pack_pending(v);
            }
        }
        last_n = n;
        last_at = n_at;
        last_first = shape.first;
        last_next = shape.next_at;
    }
    k.give_back();
    d.packed.append(pend, np);
    return d;
}
