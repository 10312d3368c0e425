// The reader: every way an input can break the format, the two ways a token
// is read, reads cut anywhere, and the packed cases.

#include "cases.h"
#include "line_ends.h"
#include "reader.h"
#include "solver.h"
#include "source.h"
#include "table.h"
#include "temporary.h"
#include "test_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using table::operator<<;

struct error_case {
    const char* name;
    std::string data;
    long line;
    const char* message;
};

class BadInput : public testing::TestWithParam<error_case> {};

// The check before any search and the case loop itself, from memory and from
// a file read in chunks of every small size.
TEST_P(BadInput, NamesLineAndToken) {
    const auto& c = GetParam();
    for (std::size_t chunk : chunks)
        for (bool solving : {false, true}) {
            source s(c.data, chunk);
            std::string where = s.name() + (solving ? ", read" : ", load");
            try {
                if (solving) treelabel::read(s.in);
                else load(s.in);
                ADD_FAILURE() << where << " accepted:\n" << c.data;
            } catch (const bad_input& e) {
                EXPECT_EQ(e.line, c.line) << where << "\n" << c.data;
                EXPECT_STREQ(e.what(), c.message) << where << "\n" << c.data;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, BadInput,
    testing::Values(
        error_case{"empty_file", "", 1, "expected the case count, found the end of the file"},
        error_case{"only_blanks", "\n\n  \n", 1, "expected the case count, found the end of the file"},
        error_case{"word", "one\n", 1, "expected the case count, found \"one\""},
        error_case{"lone_sign", "1\n-\n", 2, "expected the vertex count of case 1, found \"-\""},
        error_case{"digits_then_letters", "1\n2\n1 2x\n", 3, "expected the second vertex of edge 1 of case 1, found \"2x\""},
        error_case{"decimal_point", "1.0\n", 1, "expected the case count, found \"1.0\""},
        error_case{"unprintable_bytes", std::string("1\n\x01\x1b[2J\"", 8), 2,
                   "expected the vertex count of case 1, found \"\\x01\\x1b[2J\\\"\""},
        error_case{"nul_byte", std::string("1\n3\0", 4), 2, "expected the vertex count of case 1, found \"3\\x00\""},
        error_case{"delete_byte", "1\n3\x7f\n", 2, "expected the vertex count of case 1, found \"3\\x7f\""},
        error_case{"long_word_cut", "1\n" + std::string(40, 'x'), 2,
                   "expected the vertex count of case 1, found \"xxxxxxxxxxxxxxxxxxxxxxxx...\""},
        error_case{"backslash_doubled", "1\n2\\3\n", 2, "expected the vertex count of case 1, found \"2\\\\3\""},
        error_case{"tilde_as_it_is", "1\n~3\n", 2, "expected the vertex count of case 1, found \"~3\""},
        error_case{"token_of_24_bytes_whole", "1\nabcdefghijklmnopqrstuvwx\n", 2,
                   "expected the vertex count of case 1, found \"abcdefghijklmnopqrstuvwx\""},
        error_case{"token_of_25_bytes_cut", "1\nabcdefghijklmnopqrstuvwxy\n", 2,
                   "expected the vertex count of case 1, found \"abcdefghijklmnopqrstuvwx...\""},
        error_case{"number_of_25_bytes_cut", "1\n0000000000000000000000009x\n", 2,
                   "expected the vertex count of case 1, found \"000000000000000000000000...\""},
        // The largest count is taken: what is missing then is its first edge.
        error_case{"largest_case_count", "2147483647\n", 1,
                   "expected the vertex count of case 1, found the end of the file (the case count on line 1 is 2147483647)"},
        error_case{"largest_vertex_count", "1\n+2147483647\n", 2,
                   "expected the first vertex of edge 1 of case 1, found the end of the file (case 1 begins on line 2 with "
                   "2147483647 vertices)"},
        error_case{"largest_vertex", "1\n2147483647\n2147483647 1\n", 3,
                   "expected the first vertex of edge 2 of case 1, found the end of the file (case 1 begins on line 2 with "
                   "2147483647 vertices)"},
        error_case{"just_above_range", "2147483648\n", 1,
                   "expected the case count, found 2147483648, which is outside the 32-bit range"},
        error_case{"just_below_range", "1\n3\n1 -2147483649\n", 3,
                   "expected the second vertex of edge 1 of case 1, found -2147483649, which is outside the 32-bit range"},
        error_case{"far_above_range", "1\n" + std::string(30, '9'), 2,
                   "expected the vertex count of case 1, found 999999999999999999999999..., which is outside the 32-bit range"},
        // Wrapped into 32 or 64 bits these would read as 10 and as 0.
        error_case{"wraps_to_ten", "1\n10737418250\n", 2,
                   "expected the vertex count of case 1, found 10737418250, which is outside the 32-bit range"},
        error_case{"wraps_to_zero", "18446744073709551616\n", 1,
                   "expected the case count, found 18446744073709551616, which is outside the 32-bit range"},
        error_case{"vertex_wraps_to_one", "1\n3\n1 4294967297\n", 3,
                   "expected the second vertex of edge 1 of case 1, found 4294967297, which is outside the 32-bit range"},
        // Ten times the ends of the range: digits past them still count.
        error_case{"ten_times_the_largest", "1\n21474836470\n", 2,
                   "expected the vertex count of case 1, found 21474836470, which is outside the 32-bit range"},
        error_case{"ten_times_the_most_negative", "1\n-21474836480\n", 2,
                   "expected the vertex count of case 1, found -21474836480, which is outside the 32-bit range"},
        error_case{"negative_case_count", "-1\n", 1, "expected the case count, found -1, which is negative"},
        error_case{"most_negative_count", "1\n-2147483648\n", 2,
                   "expected the vertex count of case 1, found -2147483648, which is negative"},
        error_case{"vertex_above_n", "1\n3\n1 2\n2 9\n", 4, "vertex 9 is outside 1..3 (case 1 begins on line 2 with 3 vertices)"},
        error_case{"vertex_zero", "1\n3\n0 2\n2 3\n", 3, "vertex 0 is outside 1..3 (case 1 begins on line 2 with 3 vertices)"},
        error_case{"vertex_negative", "2\n1\n2\n-1 2\n", 4, "vertex -1 is outside 1..2 (case 2 begins on line 3 with 2 vertices)"},
        error_case{"missing_edge", "1\n3\n1 2\n", 3,
                   "expected the first vertex of edge 2 of case 1, found the end of the file (case 1 begins on line 2 with 3 vertices)"},
        error_case{"half_an_edge", "1\n3\n1 2\n2", 4,
                   "expected the second vertex of edge 2 of case 1, found the end of the file (case 1 begins on line 2 with 3 "
                   "vertices)"},
        error_case{"missing_case", "3\n1\n\n", 2,
                   "expected the vertex count of case 2, found the end of the file (the case count on line 1 is 3)"},
        // A count typed too large: the data runs out far from the line to mend.
        error_case{"vertex_count_too_large", "\n2\n\n40\n1 2\n2 4\n1 3\n2\n1 2\n", 9,
                   "expected the second vertex of edge 5 of case 1, found the end of the file (case 1 begins on line 4 with 40 "
                   "vertices)"},
        // A count typed too small: the next case's count is read as a vertex.
        error_case{"vertex_count_too_small", "2\n3\n1 2\n2 3\n3 4\n4\n1 2\n2 3\n3 4\n", 5,
                   "vertex 4 is outside 1..3 (case 2 begins on line 5 with 3 vertices, on a line with more numbers: the "
                   "vertex count of case 1, 3 on line 2, may be wrong)"},
        // A count typed wrong in a middle case, seen where the next case
        // stands in the lines: a count too large (case 1 of 6 vertices says 7)
        // or an edge left out makes it begin in the middle of a line; one too
        // small, on a line with an edge, where the counts stood alone.
        error_case{"middle_count_too_large",
                   "3\n7\n1 2\n1 3\n2 4\n2 5\n3 6\n3\n1 2\n2 3\n7\n4 1\n4 2\n4 3\n4 5\n4 6\n4 7\n", 10,
                   "vertex 3 is outside 1..2 (case 2 begins on line 9 with 2 vertices, in the middle of a line: the vertex "
                   "count of case 1, 7 on line 2, may be wrong)"},
        error_case{"middle_count_too_small",
                   "3\n5\n1 2\n1 3\n2 4\n2 5\n3 6\n3\n1 2\n2 3\n7\n4 1\n4 2\n4 3\n4 5\n4 6\n4 7\n", 7,
                   "vertex 6 is outside 1..3 (case 2 begins on line 7 with 3 vertices, on a line with more numbers: the "
                   "vertex count of case 1, 5 on line 2, may be wrong)"},
        error_case{"middle_edge_left_out",
                   "3\n6\n1 2\n1 3\n2 4\n2 5\n3\n1 2\n2 3\n7\n4 1\n4 2\n4 3\n4 5\n4 6\n4 7\n", 9,
                   "vertex 3 is outside 1..2 (case 2 begins on line 8 with 2 vertices, in the middle of a line: the vertex "
                   "count of case 1, 6 on line 2, may be wrong)"},
        // The same with CR LF line ends, read by the other whole-case read,
        // and with a case too large for either.
        error_case{"middle_count_too_large_cr_lf",
                   "3\r\n7\r\n1 2\r\n1 3\r\n2 4\r\n2 5\r\n3 6\r\n3\r\n1 2\r\n2 3\r\n", 10,
                   "vertex 3 is outside 1..2 (case 2 begins on line 9 with 2 vertices, in the middle of a line: the vertex "
                   "count of case 1, 7 on line 2, may be wrong)"},
        error_case{"middle_count_too_small_large_case",
                   "2\n10\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n7 8\n8 9\n9 10\n10 11\n", 12,
                   "vertex 11 is outside 1..10 (case 2 begins on line 12 with 10 vertices, on a line with more numbers: "
                   "the vertex count of case 1, 10 on line 2, may be wrong)"},
        // Where the layout gives no sign, the message names no earlier count:
        // the whole data set on one line, counts that share their lines with
        // edges, and a case of one vertex before a case on its line.
        error_case{"middle_count_on_one_line", "2\n3 1 2 2 3 3 1 2 2 4\n", 2,
                   "vertex 4 is outside 1..3 (case 2 begins on line 2 with 3 vertices)"},
        error_case{"middle_count_beside_edges", "2\n3 1 2 2 3\n3 1 2 2 4\n", 3,
                   "vertex 4 is outside 1..3 (case 2 begins on line 3 with 3 vertices)"},
        error_case{"middle_count_after_a_lone_vertex", "3\n1\n1 2\n2 3\n", 4,
                   "vertex 3 is outside 1..2 (case 3 begins on line 3 with 2 vertices)"},
        error_case{"case_count_on_a_later_line", "\n\n \t2\n0\n", 4,
                   "expected the vertex count of case 2, found the end of the file (the case count on line 3 is 2)"},
        // The count promises two billion vertices, the data ends after one edge.
        error_case{"huge_count_little_data", "1\n2000000000\n1 2\n", 3,
                   "expected the first vertex of edge 2 of case 1, found the end of the file (case 1 begins on line 2 with "
                   "2000000000 vertices)"},
        // A case begins where its vertex count stands, CR line ends or not.
        error_case{"case_begins_after_lone_crs", "2\r1\r\r3\r1 2\r3 4\r", 6,
                   "vertex 4 is outside 1..3 (case 2 begins on line 4 with 3 vertices)"},
        error_case{"line_count_with_cr_lf", "1\r\n3\r\n1 2\r\n2 x\r\n", 4,
                   "expected the second vertex of edge 2 of case 1, found \"x\""},
        // Old Mac files end their lines with a lone CR.
        error_case{"line_count_with_lone_cr", "1\r3\r1 2\r\r2 x\r", 5,
                   "expected the second vertex of edge 2 of case 1, found \"x\""},
        error_case{"form_feed_and_vertical_tab_end_no_line", "1\n\f\v\f x\n", 2,
                   "expected the vertex count of case 1, found \"x\""},
        error_case{"sign_after_sign", "1\n+-2\n", 2, "expected the vertex count of case 1, found \"+-2\""},
        error_case{"sign_inside_number", "1\n2-\n", 2, "expected the vertex count of case 1, found \"2-\""},
        error_case{"out_of_range_24_digits_whole", "1\n999999999999999999999999\n", 2,
                   "expected the vertex count of case 1, found 999999999999999999999999, which is outside the 32-bit range"},
        error_case{"out_of_range_25_digits_cut", "1\n9999999999999999999999999\n", 2,
                   "expected the vertex count of case 1, found 999999999999999999999999..., which is outside the 32-bit range"},
        error_case{"byte_order_mark", "\xef\xbb\xbf" "1\n1\n", 1,
                   "expected the case count, found \"\\xef\\xbb\\xbf1\" (the file begins with a UTF-8 byte-order mark; save it without one)"},
        // Not at the start of the file, the same bytes get no such hint.
        error_case{"utf16_little_endian", std::string("\xff\xfe" "1\0\n\0", 6), 1,
                   "expected the case count, found \"\\xff\\xfe1\\x00\" (the file is in UTF-16; save it as plain text: ASCII, "
                   "or UTF-8 without a byte-order mark)"},
        error_case{"utf16_big_endian", std::string("\xfe\xff\0" "1\0\n", 6), 1,
                   "expected the case count, found \"\\xfe\\xff\\x001\\x00\" (the file is in UTF-16; save it as plain text: "
                   "ASCII, or UTF-8 without a byte-order mark)"},
        // UTF-16 without a mark: a NUL byte after each digit (little-endian)
        // or before it (big-endian, or little-endian after a line end).
        error_case{"utf16_without_mark_little_endian", std::string("1\0" "2\0\n\0" "1\0\n\0", 10), 1,
                   "expected the case count, found \"1\\x002\\x00\" (a NUL byte beside each digit: the file seems to be in "
                   "UTF-16; save it as plain text: ASCII, or UTF-8 without a byte-order mark)"},
        error_case{"utf16_without_mark_big_endian", std::string("\0" "1\0\n\0" "1", 6), 1,
                   "expected the case count, found \"\\x001\\x00\" (a NUL byte beside each digit: the file seems to be in "
                   "UTF-16; save it as plain text: ASCII, or UTF-8 without a byte-order mark)"},
        error_case{"utf16_without_mark_signed", std::string("+\0" "1\0", 4), 1,
                   "expected the case count, found \"+\\x001\\x00\" (a NUL byte beside each digit: the file seems to be in "
                   "UTF-16; save it as plain text: ASCII, or UTF-8 without a byte-order mark)"},
        // NUL bytes that do not alternate with digits, or past the first
        // token, are not taken for UTF-16.
        error_case{"nul_bytes_side_by_side", std::string("1\0\0" "2", 4), 1, "expected the case count, found \"1\\x00\\x002\""},
        error_case{"nul_bytes_alone", std::string("\0\0\0", 3), 1, "expected the case count, found \"\\x00\\x00\\x00\""},
        error_case{"nul_beside_a_letter", std::string("x\0", 2), 1, "expected the case count, found \"x\\x00\""},
        error_case{"nul_beside_a_later_digit", std::string("1\n2\0", 4), 2, "expected the vertex count of case 1, found \"2\\x00\""},
        // Spaces that a word processor puts between numbers, anywhere in a
        // token: only ASCII white space separates.
        error_case{"no_break_space", "1\n3\n1 2\n2\xc2\xa0" "3\n", 4,
                   "expected the first vertex of edge 2 of case 1, found \"2\\xc2\\xa03\" (\\xc2\\xa0 is a no-break space, "
                   "U+00A0; separate the numbers with plain spaces)"},
        error_case{"no_break_space_first", "\xc2\xa0" "1\n", 1,
                   "expected the case count, found \"\\xc2\\xa01\" (\\xc2\\xa0 is a no-break space, U+00A0; separate the "
                   "numbers with plain spaces)"},
        error_case{"figure_space", "1\n3\xe2\x80\x87" "1 2 2 3\n", 2,
                   "expected the vertex count of case 1, found \"3\\xe2\\x80\\x871\" (\\xe2\\x80\\x87 is a figure space, U+2007; "
                   "separate the numbers with plain spaces)"},
        error_case{"thin_space", "1\n3\n1\xe2\x80\x89" "2\n", 3,
                   "expected the first vertex of edge 1 of case 1, found \"1\\xe2\\x80\\x892\" (\\xe2\\x80\\x89 is a thin "
                   "space, U+2009; separate the numbers with plain spaces)"},
        error_case{"narrow_no_break_space", "1\n3\n1 2\xe2\x80\xaf", 3,
                   "expected the second vertex of edge 1 of case 1, found \"2\\xe2\\x80\\xaf\" (\\xe2\\x80\\xaf is a narrow "
                   "no-break space, U+202F; separate the numbers with plain spaces)"},
        error_case{"ideographic_space", "1\n3\n\xe3\x80\x80" "1 2\n", 3,
                   "expected the first vertex of edge 1 of case 1, found \"\\xe3\\x80\\x801\" (\\xe3\\x80\\x80 is an "
                   "ideographic space, U+3000; separate the numbers with plain spaces)"},
        // The first one named; one cut by the quote's end is not.
        error_case{"two_unicode_spaces", "1\n3\xe2\x80\xaf" "1\xc2\xa0" "2\n", 2,
                   "expected the vertex count of case 1, found \"3\\xe2\\x80\\xaf1\\xc2\\xa02\" (\\xe2\\x80\\xaf is a narrow "
                   "no-break space, U+202F; separate the numbers with plain spaces)"},
        error_case{"no_break_space_past_the_quote", "1\n" + std::string(23, '1') + "\xc2\xa0" "2\n", 2,
                   "expected the vertex count of case 1, found \"11111111111111111111111\\xc2...\""},
        // What else looks like a blank or a digit and is neither: the
        // no-break space of Windows-1252, a lone byte, unlike the second byte
        // of UTF-8's; a zero-width space; a byte-order mark past the file's
        // first byte, where joined files put it; full-width digits.
        error_case{"lone_no_break_space_byte", "1\n3\xa0" "1\n", 2,
                   "expected the vertex count of case 1, found \"3\\xa01\" (\\xa0 is a no-break space in Windows-1252; "
                   "separate the numbers with plain spaces, or save the file as UTF-8)"},
        error_case{"zero_width_space", "1\n3\n1 2\n2\xe2\x80\x8b" "3\n", 4,
                   "expected the first vertex of edge 2 of case 1, found \"2\\xe2\\x80\\x8b3\" (\\xe2\\x80\\x8b is a "
                   "zero-width space, U+200B; separate the numbers with plain spaces only)"},
        error_case{"byte_order_mark_later", " \xef\xbb\xbf" "1\n1\n", 1,
                   "expected the case count, found \"\\xef\\xbb\\xbf1\" (\\xef\\xbb\\xbf is a byte-order mark, U+FEFF, "
                   "which begins a file: were files joined? save each without one)"},
        error_case{"byte_order_mark_as_vertex_count", "1\n\xef\xbb\xbf" "1\n", 2,
                   "expected the vertex count of case 1, found \"\\xef\\xbb\\xbf1\" (\\xef\\xbb\\xbf is a byte-order "
                   "mark, U+FEFF, which begins a file: were files joined? save each without one)"},
        error_case{"files_joined", "2\n3\n1 2\n2 3\n\xef\xbb\xbf" "3\n1 2\n2 3\n", 5,
                   "expected the vertex count of case 2, found \"\\xef\\xbb\\xbf3\" (\\xef\\xbb\\xbf is a byte-order "
                   "mark, U+FEFF, which begins a file: were files joined? save each without one)"},
        error_case{"full_width_digit", "1\n3\n1 \xef\xbc\x92\n", 3,
                   "expected the second vertex of edge 1 of case 1, found \"\\xef\\xbc\\x92\" (\\xef\\xbc\\x92 is a "
                   "full-width digit 2, U+FF12; write the numbers in ASCII digits)"},
        error_case{"full_width_digits_after_ascii", "1\n1\xef\xbc\x90\n", 2,
                   "expected the vertex count of case 1, found \"1\\xef\\xbc\\x90\" (\\xef\\xbc\\x90 is a full-width "
                   "digit 0, U+FF10; write the numbers in ASCII digits)"},
        // Bytes beside those of a full-width digit are no digit.
        error_case{"full_width_not_a_digit", "1\n\xef\xbc\x8f\n", 2,
                   "expected the vertex count of case 1, found \"\\xef\\xbc\\x8f\""}),
    table::row_name);

// The usual tokens (a blank or line feed, one to nine digits, a blank) are
// read on a shortcut while the buffer holds enough bytes, and everything else
// the general way, as in reads of one byte.  Each row's cases follow twenty
// usual ones, so that the shortcut is in use when they come; the answers, or
// the line and message of the fault, must be the same both ways.
struct token_case {
    const char* name;
    int cases;  // in `tail`
    const char* tail;
    bool accepted;
};

class TokenPaths : public testing::TestWithParam<token_case> {};

// The answers, or "line N: message".
std::string outcome(input& in) {
    try {
        return treelabel::read(in);
    } catch (const bad_input& e) {
        return "line " + std::to_string(e.line) + ": " + e.what();
    }
}

TEST_P(TokenPaths, ShortcutAndGeneralReadAlike) {
    const auto& c = GetParam();
    std::string data = std::to_string(20 + c.cases) + "\n";
    for (int i = 0; i < 20; ++i) data += "3\n1 2\n3 2\n";
    data += c.tail;
    input memory = from_text(data);
    std::string want = outcome(memory);
    EXPECT_EQ(want.rfind("line ", 0) != 0, c.accepted) << want;
    for (std::size_t chunk : {1, 7}) {
        source s(data, chunk);
        EXPECT_EQ(outcome(s.in), want) << s.name();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, TokenPaths,
    testing::Values(token_case{"leading_zeros", 1, "003\n01 0002\n000000003 2\n", true},
                    token_case{"ten_digits", 1, "3\n0000000001 2\n3 2\n", true},
                    token_case{"plus_sign", 1, "3\n+1 2\n3 2\n", true},
                    token_case{"tabs_cr_lf_and_form_feeds", 2, "3\r\n1\t2\r3\f2\v\n\n 4\n1 2 2 3 3 4\n", true},
                    token_case{"many_blanks", 1, "3            \n\n\n\n\n\n1 2                        3 2\n", true},
                    token_case{"last_token_at_the_end", 1, "3\n1 2\n3 2", true},
                    token_case{"vertex_past_n", 1, "3\n1 2\n4 2\n", false},
                    token_case{"vertex_zero", 1, "3\n1 2\n0 2\n", false},
                    token_case{"negative_vertex", 1, "3\n1 2\n-1 2\n", false},
                    token_case{"digits_then_letter", 1, "3\n1 2\n3x 2\n", false},
                    token_case{"count_past_the_range", 1, "2147483648\n", false},
                    token_case{"nine_digit_vertex_count_without_its_edges", 1, "999999999\n1 2\n", false},
                    token_case{"missing_case", 2, "3\n1 2\n3 2\n", false}),
    table::row_name);

// A case of one to eight vertices whose tokens are single digits after a
// blank or a line feed, or that stands one line a token pair with CR LF
// line ends, is read whole at once while the bytes it may take are in the
// buffer, and every other the way of the rows above.  Here each row's cases stand
// between twenty usual ones and twenty more, so that the whole-case read is
// tried on them; read in chunks of 1 and 7 bytes it never is.  Every row
// runs as written and with each LF turned into CR LF, the usual cases too.
// The answers, or the line and message of the fault, and the packed cases
// must be the same every way.
class TinyCases : public testing::TestWithParam<token_case> {};

// The packed cases, or "line N: message".
std::string packed_or_fault(input& in) {
    try {
        return load(in).packed;
    } catch (const bad_input& e) {
        return "line " + std::to_string(e.line) + ": " + e.what();
    }
}

TEST_P(TinyCases, WholeCaseAndGeneralReadAlike) {
    const auto& c = GetParam();
    std::string usual;
    for (int i = 0; i < 20; ++i) usual += "4\n1 2\n3 2\n4 3\n";
    std::string lf = std::to_string(40 + c.cases) + "\n" + usual + c.tail + usual;
    for (const char* end : {"\n", "\r\n"}) {
        std::string data = replace_line_ends(lf, "\n", end);
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        input memory = from_text(data);
        std::string want = outcome(memory);
        EXPECT_EQ(want.rfind("line ", 0) != 0, c.accepted) << want;
        memory = from_text(data);
        std::string want_packed = packed_or_fault(memory);
        for (std::size_t chunk : {1, 7}) {
            source s(data, chunk);
            EXPECT_EQ(outcome(s.in), want) << s.name();
            source again(data, chunk);
            EXPECT_EQ(packed_or_fault(again.in), want_packed) << again.name();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, TinyCases,
    testing::Values(token_case{"every_size_up_to_nine", 10,
                               "0\n1\n2\n2 1\n3\n1 3\n3 2\n4\n4 1 1 2 2 3\n5\n1 5\n5 2\n2 4\n4 3\n6\n1 2 2 3 3 4 4 5 5 "
                               "6\n7\n7 6\n6 5\n5 4\n4 3\n3 2\n2 1\n8\n1 8\n2 8\n3 8\n4 8\n5 8\n6 8\n7 8\n"
                               "9\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n7 8\n8 9\n",
                               true},
                    token_case{"one_line_each", 2, "8 1 2 2 3 3 4 4 5 5 6 6 7 7 8\n5\n1\n2\n2\n3\n3\n4\n4\n5\n", true},
                    token_case{"loops_and_repeated_edges", 2, "3\n1 1\n1 1\n8\n8 8\n8 8\n1 8\n8 1\n2 2\n2 2\n7 7\n", true},
                    token_case{"tab", 1, "5\n1 2\n2\t3\n3 4\n4 5\n", true},
                    token_case{"cr_lf", 1, "5\r\n1 2\r\n2 3\r\n3 4\r\n4 5\r\n", true},
                    token_case{"lone_cr_before_the_case", 1, "\r3\n1 2\n2 3\n", true},
                    token_case{"lone_cr_between_edges", 1, "3\n1 2\r2 3\n", true},
                    token_case{"blank_before_a_line_end", 1, "3\n1 2 \n2 3\n", true},
                    token_case{"form_feed_after_the_last_vertex", 1, "3\n1 2\n2 3\f", true},
                    token_case{"two_blanks", 1, "3\n1 2\n2  3\n", true},
                    token_case{"leading_zero", 1, "3\n1 2\n02 3\n", true},
                    token_case{"plus_sign", 1, "3\n1 +2\n2 3\n", true},
                    token_case{"two_digit_vertex_count", 1, "07\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n", true},
                    token_case{"vertex_past_n", 1, "8\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n7 9\n", false},
                    token_case{"vertex_past_n_by_one", 1, "3\n1 2\n2 4\n", false},
                    token_case{"first_vertex_past_n_by_one", 1, "3\n1 2\n4 2\n", false},
                    token_case{"vertex_zero", 1, "6\n1 2\n2 3\n0 4\n4 5\n5 6\n", false},
                    token_case{"vertex_of_two_digits", 1, "8\n1 2\n2 3\n3 4\n4 5\n5 6\n6 7\n7 10\n", false},
                    token_case{"letter_for_a_vertex", 1, "4\n1 2\n2 3\n3 x\n", false},
                    token_case{"colon_for_a_vertex", 1, "4\n1 2\n2 3\n3 :\n", false},
                    token_case{"slash_for_a_vertex", 1, "4\n1 2\n2 3\n3 /\n", false},
                    token_case{"letter_after_a_vertex", 1, "4\n1 2\n2 3\n3 4x\n", false},
                    token_case{"control_byte_after_a_vertex", 1, "4\n1 2\n2\x01 3\n3 4\n", false}),
    table::row_name);

TEST(BadInputCheck, AcceptsWhatTheCaseLoopAccepts) {
    input in = from_text("2\n1\n3\n1 2\n3 2\nnot read");
    load(in);
    EXPECT_EQ(in.buf.substr(in.pos), "\nnot read");
}

TEST(FileInput, TokensAndLinesAcrossReads) {
    // Many more bytes than one read takes, with tokens cut by read boundaries.
    // The fault in the last case shows before the first two are searched.
    std::string data = "3\n";
    for (int i = 0; i < 40000; ++i) data += " \n";
    data += "3\n1 2\n2 3\n00000000000000000000000000000000000000000001\n";
    for (int i = 0; i < 70000; ++i) data += "\r\n";
    data += "x";
    std::FILE* f = temporary(data);
    input in = from_file(f);
    try {
        std::string out = treelabel::read(in);
        ADD_FAILURE() << "accepted, answers:\n" << out;
    } catch (const bad_input& e) {
        EXPECT_EQ(e.line, 1 + 40000 + 4 + 70000 + 1);
        EXPECT_STREQ(e.what(), "expected the vertex count of case 3, found \"x\"");
    }
    std::fclose(f);
}

// A bad token that a read cuts in two is still quoted from its first byte.
TEST(FileInput, BadTokenAcrossAReadQuotedWhole) {
    for (std::size_t before : {5, 10, 23, 24, 25, 30}) {
        std::string data = "1\n" + std::string(read_size - 2 - before, '\n') + "9876543210xyz9876543210xyz\n";
        std::FILE* f = temporary(data);
        input in = from_file(f);
        try {
            load(in);
            ADD_FAILURE() << "accepted";
        } catch (const bad_input& e) {
            EXPECT_EQ(e.line, static_cast<long>(read_size - before)) << before;
            EXPECT_STREQ(e.what(), "expected the vertex count of case 1, found \"9876543210xyz9876543210x...\"") << before;
        }
        std::fclose(f);
    }
}

// White space costs nothing to hold: the buffer stays one read long, and the
// cases keep only their numbers.
TEST(FileInput, WhiteSpaceIsNotKept) {
    std::string data = "1\n" + std::string(3 << 20, ' ') + "3\n" + std::string(3 << 20, '\n') + "1 2 2 3\n";
    std::FILE* f = temporary(data);
    input in = from_file(f);
    dataset d = load(in);
    EXPECT_LE(in.buf.capacity(), 2 * in.chunk);
    EXPECT_EQ(d.t, 1);
    EXPECT_EQ(d.packed.size(), 3u);  // the vertex count and a byte an edge
    std::fclose(f);
    std::size_t at = 0;
    std::string out;
    treelabel::solve(d, at, out);
    EXPECT_EQ(out, "1 2 3 \n");
    EXPECT_EQ(at, d.packed.size());
}

// Numbers of every width come back from the packed cases as the reader's
// own packer wrote them, many times over, so that every width also meets
// the end of the packer's buffer at every place.
TEST(Packed, NumbersOfEveryWidth) {
    const std::vector<std::uint32_t> widths = {0,       1,        127,       128,       16383,      16384,     2097151,
                                               2097152, 268435455, 268435456, 2147483647, 4294967295u};
    std::vector<std::uint32_t> want;
    dataset d;
    packer::buffer gathered;
    packer out(d.packed, gathered);
    for (int round = 0; round < 1000; ++round)
        for (std::uint32_t v : widths) {
            out.number(v);
            want.push_back(v);
        }
    out.flush();
    unpacker in(d);
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(in.number(), want[i]) << "number " << i;
    EXPECT_EQ(in.position(), d.packed.size());
}

// Every edge that a small case of each size can have, packed a byte an edge
// by the packer and read back by the case loop's unpacker: for n vertices,
// n * n cases of n - 1 edges each, going round the n * n edges, so that
// every edge stands at every place of a case once.
TEST(Packed, EveryEdgeOfASmallCase) {
    dataset d;
    packer::buffer gathered;
    packer out(d.packed, gathered);
    std::vector<std::pair<std::int32_t, edge_list>> cases;
    for (std::int32_t n = 0; n <= small_most; ++n)
        for (std::int32_t c = 0; c < std::max(n * n, 1); ++c) {
            edge_list e;
            for (std::int32_t i = 0; i < n - 1; ++i) {
                std::int32_t k = (c * (n - 1) + i) % (n * n);
                e.emplace_back(1 + k / n, 1 + k % n);
            }
            out.vertex_count(static_cast<std::uint32_t>(n));
            for (auto [u, v] : e) out.edge(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), n);
            cases.emplace_back(n, e);
        }
    out.flush();
    unpacker in(d);
    edge_list got;
    for (const auto& [n, e] : cases) {
        ASSERT_TRUE(in.small()) << n;
        EXPECT_EQ(in.vertices(), n);
        EXPECT_EQ(in.small_case(got), n);
        EXPECT_EQ(got, e) << n << " vertices";
    }
    EXPECT_EQ(in.position(), d.packed.size());
}

// The edges of a long path, as the case loop would see them.
TEST(Packed, EdgesOfALongPathAsRead) {
    const std::int32_t n = 20000;
    std::string data = "1\n" + std::to_string(n) + "\n";
    edge_list want;
    for (std::int32_t v = 1; v < n; ++v) {
        data += std::to_string(v + 1) + " " + std::to_string(v) + "\n";
        want.emplace_back(v + 1, v);
    }
    input in = from_text(data);
    dataset d = load(in);
    EXPECT_EQ(d.t, 1);
    unpacker cases(d);
    EXPECT_FALSE(cases.small());
    EXPECT_EQ(cases.vertices(), n);
    edge_list got;
    EXPECT_EQ(cases.large_case(got), n);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(cases.position(), d.packed.size());
}

TEST(FileInput, DirectoryIsAReadError) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows opens no folder as a file: the open fails, which the end-to-end test checks";
#endif
    std::FILE* f = std::fopen(".", "r");
    ASSERT_NE(f, nullptr);
    input in = from_file(f);
    try {
        treelabel::read(in);
        ADD_FAILURE() << "accepted";
    } catch (const read_failed& e) {
        EXPECT_EQ(e.err, EISDIR);
    }
    std::fclose(f);
}

}  // namespace
