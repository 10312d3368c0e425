// What the program reads: data sets it must refuse, each with the line and
// the token at fault, read errors, and an input it may not write.

#include "harness.h"
#include "target.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fixture whose tree.02.in holds `data`; its old answers "old\n" must survive.
fixture refused(const char* name, const std::string& data, const std::string& message) {
    return {name,
            [data](const fs::path& d) {
                write_file(d, "tree.02.in", data);
                write_file(d, "tree.02.out", "old\n");
            },
            1,
            message + "\n",
            {{"tree.02.in", data}, {"tree.02.out", "old\n"}}};
}

}  // namespace

std::vector<fixture> input_rows() {
    return {
        refused("not_an_integer", "1\n3\n1 2\n2 three\n",
            "treelabel: tree.02.in:4: expected the second vertex of edge 2 of case 1, found \"three\""),
        refused("outside_32_bits", "1\n3\n1 2\n2 4294967299\n",
            "treelabel: tree.02.in:4: expected the second vertex of edge 2 of case 1, found 4294967299, which is outside the 32-bit range"),
        refused("count_wraps_to_ten", "10737418250\n",
            "treelabel: tree.02.in:1: expected the case count, found 10737418250, which is outside the 32-bit range"),
        refused("negative_case_count", "-2\n", "treelabel: tree.02.in:1: expected the case count, found -2, which is negative"),
        refused("negative_vertex_count", "1\n\n-3\n", "treelabel: tree.02.in:3: expected the vertex count of case 1, found -3, which is negative"),
        refused("vertex_outside_tree", "1\n3\n1 2\n2 9\n", "treelabel: tree.02.in:4: vertex 9 is outside 1..3 (case 1 begins on line 2 with 3 vertices)"),
        refused("ends_early", "2\n2\n1 2\n3\n1 2\n",
            "treelabel: tree.02.in:5: expected the first vertex of edge 2 of case 2, found the end of the file "
            "(case 2 begins on line 4 with 3 vertices)"),
        // The vertex count 4 typed as 40: the data runs out far from it.
        refused("vertex_count_typed_wrong", "2\n40\n1 2\n2 4\n1 3\n5\n2 1\n2 3\n2 4\n2 5\n",
            "treelabel: tree.02.in:10: expected the second vertex of edge 8 of case 1, found the end of the file "
            "(case 1 begins on line 2 with 40 vertices)"),
        refused("case_count_too_large", "3\n1\n\n1\n",
            "treelabel: tree.02.in:4: expected the vertex count of case 3, found the end of the file (the case count on line 1 is 3)"),
        refused("huge_count_little_data", "1\n2000000000\n1 2\n",
            "treelabel: tree.02.in:3: expected the first vertex of edge 2 of case 1, found the end of the file "
            "(case 1 begins on line 2 with 2000000000 vertices)"),
        refused("empty_input", "", "treelabel: tree.02.in:1: expected the case count, found the end of the file"),
        refused("byte_order_mark", "\xef\xbb\xbf" "1\n1\n",
            "treelabel: tree.02.in:1: expected the case count, found \"\\xef\\xbb\\xbf1\" "
            "(the file begins with a UTF-8 byte-order mark; save it without one)"),
        refused("utf16_without_mark", std::string("1\0\n\0" "1\0\n\0", 8),
            "treelabel: tree.02.in:1: expected the case count, found \"1\\x00\" (a NUL byte beside each digit: the file seems "
            "to be in UTF-16; save it as plain text: ASCII, or UTF-8 without a byte-order mark)"),
        refused("no_break_space", "1\n3\n1\xc2\xa0" "2 2 3\n",
            "treelabel: tree.02.in:3: expected the first vertex of edge 1 of case 1, found \"1\\xc2\\xa02\" (\\xc2\\xa0 is a "
            "no-break space, U+00A0; separate the numbers with plain spaces)"),
        // Saved as Windows-1252, the no-break space is one byte.
        refused("no_break_space_windows_1252", "1\n3\n1\xa0" "2 2 3\n",
            "treelabel: tree.02.in:3: expected the first vertex of edge 1 of case 1, found \"1\\xa02\" (\\xa0 is a "
            "no-break space in Windows-1252; separate the numbers with plain spaces, or save the file as UTF-8)"),
        // Case 1 of 6 vertices said to have 7: the fault shows in case 2.
        refused("middle_count_typed_wrong", "3\n7\n1 2\n1 3\n2 4\n2 5\n3 6\n3\n1 2\n2 3\n7\n4 1\n4 2\n4 3\n4 5\n4 6\n4 7\n",
            "treelabel: tree.02.in:10: vertex 3 is outside 1..2 (case 2 begins on line 9 with 2 vertices, in the middle of a "
            "line: the vertex count of case 1, 7 on line 2, may be wrong)"),
        refused("lone_cr_line_ends", "1\r3\r1 2\r2 x\r",
            "treelabel: tree.02.in:4: expected the second vertex of edge 2 of case 1, found \"x\""),
        // Windows reads text files as far as a Ctrl-Z; elsewhere it is a byte
        // like any other.
        refused("ctrl_z", "2\n1\n\x1a\n1\n",
            windows ? "treelabel: tree.02.in:2: expected the vertex count of case 2, found the end of the file (the case count on line 1 is 2)"
                    : "treelabel: tree.02.in:3: expected the vertex count of case 2, found \"\\x1a\""),
    };
}

namespace {

using table::operator<<;

// Read errors injected by strace into the reads of tree.02.in: on the first
// read, and on a later one after good bytes.
struct read_fault {
    const char* name;
    const char* when;  // which read of tree.02.in fails
};

class InjectedReadError : public testing::TestWithParam<read_fault> {};

TEST_P(InjectedReadError, ReportedAndAnswersKept) {
    SKIP_IF(no_strace());
    scratch s;
    std::string data = "1\n" + std::string(200000, ' ') + "1\n";
    write_file(s.dir, "tree.02.in", data);
    write_file(s.dir, "tree.02.out", "old\n");
    result r = faulted(s, "tree.02.in", std::string("read:error=EIO:when=") + GetParam().when);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "treelabel: tree.02.in: Input/output error\n");
    EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", data}, {"tree.02.out", "old\n"}}));
}

INSTANTIATE_TEST_SUITE_P(Strace, InjectedReadError, testing::Values(read_fault{"first_read", "1"}, read_fault{"third_read", "3"}),
                         table::row_name);

// An input that is a pipe gives a few bytes, then a read error: the error
// counts, though the bytes before it make a whole data set.
TEST(InjectedReadError, ShortReadFromAPipeThenAnError) {
    SKIP_IF(no_strace());
    scratch s;
    ASSERT_EQ(mkfifo((s.dir / "tree.02.in").c_str(), 0644), 0);
    int writer = open((s.dir / "tree.02.in").c_str(), O_RDWR | O_CLOEXEC);  // opens a FIFO without waiting for a reader
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "1\n1\n", 4), 4);
    result r = faulted(s, "tree.02.in", "read:error=EIO:when=2");
    close(writer);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "treelabel: tree.02.in: Input/output error\n");
    EXPECT_EQ(listing(s.dir), (files{{"tree.02.in", "<fifo>"}}));
}

// The input is only read: one that its reader may not write is read all the
// same.  As root, the program runs as nobody, whom the mode binds.
TEST(ReadOnlyInput, IsRead) {
    example_folder s;
    fs::permissions(s.dir / "tree.02.in", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(s.dir, fs::perms::all);
    if (windows && geteuid() == 0) GTEST_SKIP() << "wine run by root may write any file, and runs as no other user";
    result r = run(s.dir, s.logs, as_nobody(s.root));
    ASSERT_NE(r.status, 126) << "could not set up the run as nobody";
    ASSERT_NE(r.status, 127) << "nobody could not start the program";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), example_answers);
}

}  // namespace
