// When the answers do not fit or cannot be written: full disks, nearly full
// ones, a file-size limit, a small address space, and faults injected into
// each step of the write.  The old answers stay whole, or none are left where
// there were none.

#include "harness.h"
#include "host.h"
#include "target.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using table::operator<<;

// Faults injected by strace into each step of writing tree.02.out: reserving
// the space, writing, cutting the old tail and closing.  Each row's faults
// must be met, each by a call that strace faulted, but where a row says that
// the call it faults is not made at all.
struct write_fault {
    const char* name;
    const char* inject;
    const char* old;  // the old answer file; null: none
    int status;
    const char* message;
    const char* after;  // what tree.02.out holds afterwards; null: no such file
    bool append_only = false;  // the folder is append-only (chattr +a): no name in it can be removed
    std::size_t hole = 0;      // where not 0, the old file is a hole this long, as a cut leaves it
    bool met = true;           // false: the faulted call is not made
};

const char* const old_answers = "old answers, longer than the new ones\n";
const char* const short_old = "old\n";  // shorter than the new answers: the file must grow
const char* const same_length_old = "9 9 9 9 \n9 9 9 9 9 \n";
const char* const new_answers = "1 2 4 3 \n1 3 2 4 5 \n";
const char* const no_space = "treelabel: tree.02.out: No space left on device\n";
const char* const io_error = "treelabel: tree.02.out: Input/output error\n";
const std::size_t long_hole = 100000;  // far longer than the new answers, and no block of it written

// The calls of strace's log `log` that it faulted, by name.
std::vector<std::string> faulted_calls(const std::string& log) {
    std::vector<std::string> calls;
    std::istringstream log_lines(slurp(log));
    for (std::string line; std::getline(log_lines, line);) {
        if (line.find("(INJECTED)") == std::string::npos) continue;
        std::size_t from = line.find_first_not_of("0123456789 ");
        if (from != std::string::npos) calls.push_back(line.substr(from, line.find('(', from) - from));
    }
    return calls;
}

// Makes a folder append-only, as chattr +a does, while it lives.  Needs
// root and a file system that has the flag (ext4, XFS, btrfs, tmpfs).
struct append_only_folder {
    fs::path dir;
    std::string why;  // why the folder could not be made append-only
    explicit append_only_folder(const fs::path& folder) : dir(folder), why(set_append_only(dir, true)) {}
    ~append_only_folder() {
        if (why.empty()) set_append_only(dir, false);
    }
};

class InjectedWriteError : public testing::TestWithParam<write_fault> {};

TEST_P(InjectedWriteError, StatusMessageAndFile) {
    const auto& c = GetParam();
    SKIP_IF(no_strace());
    scratch s;
    std::unique_ptr<append_only_folder> kept;
    if (c.append_only) {
        kept = std::make_unique<append_only_folder>(s.dir);
        if (!kept->why.empty()) GTEST_SKIP() << kept->why;
    }
    fs::path out = s.dir / "tree.02.out";
    put_example(s.dir);
    if (c.old) write_file(s.dir, "tree.02.out", c.old);
    if (c.hole) {
        write_file(s.dir, "tree.02.out", "");
        fs::resize_file(out, c.hole);
    }
    if (c.old) backdate(out);
    std::string stamped = c.old ? stamps(out) : "";
    std::string log = (s.logs / "calls").string();
    options opt;
    opt.time_limit = 60;
    result r = run(s.dir, s.logs, traced(inject(out, c.inject), opt, log));
    files want{{"tree.02.in", example}};
    if (c.after) want["tree.02.out"] = c.after;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.message);
    // A failed run puts back the stamps of the file it found, whatever it
    // had written by then.
    if (c.old && c.status != 0) {
        EXPECT_EQ(stamps(out), stamped);
    }
    EXPECT_TRUE(listing(s.dir) == want) << printed(listing(s.dir));
    std::vector<std::string> calls = faulted_calls(log);
    std::istringstream faults(c.inject);
    for (std::string fault; faults >> fault;) {
        std::string call = fault.substr(0, fault.find(':'));
        bool met = std::find(calls.begin(), calls.end(), call) != calls.end();
        EXPECT_EQ(met, c.met) << call << (c.met ? " was never faulted" : " was faulted, but should not have been made");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strace, InjectedWriteError,
    testing::Values(
        // The second descriptor that holds the lock cannot be had.
        write_fault{"no_descriptor_for_the_lock", "dup:error=EMFILE", nullptr, 1, "treelabel: tree.02.out: Too many open files\n",
                    nullptr},
        write_fault{"reserve_no_space", "fallocate:error=ENOSPC", short_old, 1, no_space, short_old},
        // Answers that fit in the blocks of the old ones need no reservation.
        write_fault{"nothing_to_reserve", "fallocate:error=ENOSPC", old_answers, 0, "", new_answers, false, 0, false},
        write_fault{"reserve_no_space_no_old", "fallocate:error=ENOSPC", nullptr, 1, no_space, nullptr},
        write_fault{"reserve_interrupted", "fallocate:error=EINTR:when=1", short_old, 0, "", new_answers},
        write_fault{"reserve_interrupted_no_old", "fallocate:error=EINTR:when=1", nullptr, 0, "", new_answers},
        // Each of these means that this file cannot reserve space: the
        // answers are still written, the file grown first where they are
        // longer, and only there: an old file that is a hole has blocks to
        // reserve, but is longer than the answers.
        write_fault{"reserve_unsupported", "fallocate:error=EOPNOTSUPP", short_old, 0, "", new_answers},
        write_fault{"reserve_no_syscall", "fallocate:error=ENOSYS", short_old, 0, "", new_answers},
        write_fault{"reserve_no_device", "fallocate:error=ENODEV", short_old, 0, "", new_answers},
        write_fault{"reserve_invalid", "fallocate:error=EINVAL", short_old, 0, "", new_answers},
        write_fault{"reserve_unsupported_no_old", "fallocate:error=EOPNOTSUPP", nullptr, 0, "", new_answers},
        write_fault{"reserve_unsupported_over_a_hole", "fallocate:error=EOPNOTSUPP", nullptr, 0, "", new_answers, false, long_hole},
        write_fault{"reserve_invalid_over_a_hole", "fallocate:error=EINVAL", nullptr, 0, "", new_answers, false, long_hole},
        // The growth past the old end fails: the old answers are whole.
        write_fault{"growth_no_space", "fallocate:error=EOPNOTSUPP write:error=ENOSPC", short_old, 1, no_space, short_old},
        write_fault{"growth_no_space_no_old", "fallocate:error=EOPNOTSUPP write:error=ENOSPC", nullptr, 1, no_space,
                    nullptr},
        write_fault{"write_no_space", "write:error=ENOSPC", old_answers, 1, no_space, old_answers},
        write_fault{"write_interrupted", "write:error=EINTR:when=1", old_answers, 0, "", new_answers},
        // A write that takes nothing and gives no reason must not be tried
        // for ever.
        write_fault{"write_no_progress", "write:retval=0", old_answers, 1, io_error, old_answers},
        write_fault{"write_io_error_no_old", "write:error=EIO", nullptr, 1, io_error, nullptr},
        // The first error is the one reported, not the close's after it.
        write_fault{"write_then_close_fail", "write:error=ENOSPC close:error=EIO", old_answers, 1, no_space, old_answers},
        write_fault{"cut_io_error", "ftruncate:error=EIO", old_answers, 1, io_error, "1 2 4 3 \n1 3 2 4 5 \nthan the new ones\n"},
        // A file system that refuses a cut to the file's own length (a FUSE
        // one did) has changed no byte: no failure.
        write_fault{"no_cut_to_the_same_length", "ftruncate:error=EPERM", same_length_old, 0, "", new_answers},
        // Only the close can show that the answers did not all arrive.
        write_fault{"close_io_error", "close:error=EIO", old_answers, 1, io_error, new_answers},
        write_fault{"close_io_error_no_old", "close:error=EIO", nullptr, 1, io_error, nullptr},
        // Where the file this run made cannot be removed, it is emptied.
        write_fault{"close_io_error_in_an_append_only_folder", "close:error=EIO", nullptr, 1, io_error, "", true}),
    table::row_name);

// The data set fits on a disk of 16 pages, its answers do not.
struct full_case {
    const char* name;
    int data_pages;      // the data set: single vertices, their answers half as long again
    const char* old;     // the old answer file; null: none
    const char* inject;  // faults strace injects into the calls on tree.02.out; null: none
};

class FullDisk : public testing::TestWithParam<full_case> {};

TEST_P(FullDisk, OldAnswersKept) {
    const auto& c = GetParam();
    if (c.inject)
        SKIP_IF(no_strace());
    small_disk d(16);
    if (!d.mounted) GTEST_SKIP() << d.why;
    long page = sysconf(_SC_PAGESIZE);
    std::string data = single_vertices(page * c.data_pages / 2 - 8);
    fs::path out = d.s.dir / "tree.02.out";
    write_file(d.s.dir, "tree.02.in", data);
    if (c.old) write_file(d.s.dir, "tree.02.out", c.old);
    if (c.old) backdate(out);
    files before = listing(d.s.dir);
    ASSERT_EQ(before.at("tree.02.in"), data) << "the data set does not fit";
    std::string stamped = c.old ? stamps(out) : "";
    result r = c.inject ? faulted(d.s, "tree.02.out", c.inject) : run(d.s.dir, d.s.logs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    // The old file is left as it was, its stamps too: a make-style check
    // must not take the old answers for new ones.
    if (c.old) {
        EXPECT_EQ(stamps(out), stamped);
    }
    files after = listing(d.s.dir);
    EXPECT_TRUE(after == before) << "after:\n" << printed(after);
}

INSTANTIATE_TEST_SUITE_P(
    Tmpfs, FullDisk,
    testing::Values(
        full_case{"answers_beyond_the_room", 11, "old\n", nullptr},
        full_case{"no_answer_file_left", 11, nullptr, nullptr},
        // 7 pages free of 16: half of the 12 pages of answers would fit.
        full_case{"half_the_answers_would_fit", 8, "old\n", nullptr},
        // Without the call that reserves space, growing the file shows the
        // full disk before any old byte is overwritten.
        full_case{"no_reservation_call", 11, "old\n", "fallocate:error=EOPNOTSUPP"},
        full_case{"no_reservation_call_no_old", 11, nullptr, "fallocate:error=EOPNOTSUPP"}),
    table::row_name);

// Answers written over the old ones need no room beside them: 4 pages of data
// and 8 of old answers leave 4 of 16 free, and the 6 pages of new answers fit.
TEST(FullDisk, AnswersTakeTheOldOnesPlace) {
    small_disk d(16);
    if (!d.mounted) GTEST_SKIP() << d.why;
    long page = sysconf(_SC_PAGESIZE);
    std::string data = single_vertices(page * 2 - 8);
    std::string old(static_cast<std::size_t>(page * 8), '9');
    write_file(d.s.dir, "tree.02.in", data);
    write_file(d.s.dir, "tree.02.out", old);
    ASSERT_EQ(listing(d.s.dir), (files{{"tree.02.in", data}, {"tree.02.out", old}})) << "the old files do not fit";
    result r = run(d.s.dir, d.s.logs);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(d.s.dir / "tree.02.out") == single_vertex_answers(page * 2 - 8));
}

TEST(FullDisk, FailedReservationGivesTheSpaceBack) {
    ext4_disk d;
    if (!d.mounted) GTEST_SKIP() << d.why;
    std::string data = single_vertices(static_cast<long>(d.free_bytes() / 4));  // half the room, answers three quarters
    write_file(d.s.dir, "tree.02.in", data);
    write_file(d.s.dir, "tree.02.out", "old\n");
    files before = listing(d.s.dir);
    auto room = d.free_bytes();
    result r = run(d.s.dir, d.s.logs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    // All comes back but a block or two of the file's extent tree, which
    // ext4 keeps once it has grown one; the reservation took hundreds.
    auto left = d.free_bytes();
    EXPECT_GE(left + 8192, room) << "the failed reservation kept " << room - left << " bytes";
    EXPECT_TRUE(listing(d.s.dir) == before);
}

// A link to a missing file on a disk too full for the answers: the file that
// the run made there is removed again, and the link is left as it was.
TEST(FullDisk, LinkedFileThisRunMadeIsRemoved) {
    if (windows) GTEST_SKIP() << "Windows reads no link, so it cannot tell that it made the file a link points to";
    small_disk d(16);
    if (!d.mounted) GTEST_SKIP() << d.why;
    scratch s;
    std::string data = single_vertices(sysconf(_SC_PAGESIZE) * 11 / 2);  // 16.5 pages of answers
    write_file(s.dir, "tree.02.in", data);
    fs::create_symlink(d.s.dir / "answers.txt", s.dir / "tree.02.out");
    result r = run(s.dir, s.logs);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n");
    EXPECT_TRUE(listing(d.s.dir).empty()) << printed(listing(d.s.dir));
    EXPECT_TRUE(listing(s.dir) == (files{{"tree.02.in", data}, {"tree.02.out", "-> " + (d.s.dir / "answers.txt").string()}}));
}

// Runs at once on a disk too full for their answers, none finding an old
// file, leave none.
TEST(FullDisk, RunsAtOnceLeaveNoFile) {
    small_disk d(16);
    if (!d.mounted) GTEST_SKIP() << d.why;
    std::string data = single_vertices(sysconf(_SC_PAGESIZE) * 11 / 2 - 8);
    write_file(d.s.dir, "tree.02.in", data);
    const int count = windows ? 4 : 16;  // a Windows run starts slowly under wine
    for (int round = 0; round < 3; ++round) {
        run_group runs;
        for (int k = 0; k < count; ++k) runs.launch(d.s.dir, d.s.logs);
        std::vector<result> ended = runs.finish(120);
        for (std::size_t k = 0; k < ended.size(); ++k) {
            EXPECT_EQ(ended[k].status, 1) << "run " << k;
            EXPECT_EQ(ended[k].err, "treelabel: tree.02.out: No space left on device\n") << "run " << k;
        }
        EXPECT_TRUE(listing(d.s.dir) == (files{{"tree.02.in", data}})) << "round " << round << ":\n" << printed(listing(d.s.dir));
    }
}

// The folder of the nearly-full tests: the one named by TREELABEL_NEARLY_FULL
// (CI mounts a btrfs and an XFS image there), else a tmpfs of 48 MB.
struct nearly_full_disk {
    std::unique_ptr<small_disk> tmpfs;
    fs::path dir;
    std::string why;  // why there is none
    nearly_full_disk() {
        // What these tests expect of each file system holds for Linux's.
        if (auto no = needs_linux("btrfs, XFS or tmpfs, filled with posix_fallocate"); !no.empty()) {
            why = no;
            return;
        }
        if (const char* named = std::getenv("TREELABEL_NEARLY_FULL")) {
            dir = named;
            if (!fs::is_directory(dir)) why = "TREELABEL_NEARLY_FULL names no folder";
            return;
        }
        tmpfs = std::make_unique<small_disk>((48 << 20) / sysconf(_SC_PAGESIZE));
        why = tmpfs->why;
        dir = tmpfs->s.dir;
    }
    // Bytes free to a user of the file system, once every pending write has
    // its blocks (btrfs counts its frees only at a commit).
    long long free_bytes() const {
        sync_file_system(dir);
        struct statvfs v;
        return statvfs(dir.c_str(), &v) == 0 ? static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize) : 0;
    }
    // The file system's block.
    long long block_size() const {
        struct statvfs v;
        return statvfs(dir.c_str(), &v) == 0 ? static_cast<long long>(v.f_bsize) : 4096;
    }
    // Whether the file system writes every overwritten block anew.
    bool copy_on_write() const { return on_btrfs(dir); }
};

// Makes `copy` a file of the length of `file` that shares every block of it
// but the first: the first is its own, the rest cloned, as they would be
// where a copy-on-write copy's first block is written anew; false where the
// file system shares no blocks.
bool share_past_the_first_block(const fs::path& file, const fs::path& copy) {
    write_file(copy.parent_path(), copy.filename().string(), slurp(file));
    bool shared = share_blocks(file, copy, 4096).empty();
    if (!shared) fs::remove(copy);
    return shared;
}

// Fills the free space of `disk`, but for `room` MB, with a file "filler".
void leave_free(const nearly_full_disk& disk, long long room) {
    long long filler = disk.free_bytes() - (room << 20);
    int fd = open((disk.dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0 && filler > 0) {
        EXPECT_EQ(take_blocks(fd, filler), 0) << "cannot leave " << room << " MB free";
    }
    if (fd >= 0) close(fd);
}

// How the disk stood before a run over old answers, and what that says the
// run may do.
struct before_run {
    std::string stamped;    // the old file's stamps
    long long free;         // bytes free
    long long room_needed;  // below this, the run may fail
    long long last_block;   // what a failed run may keep besides nothing
    std::string context;    // for a message
};

// Notes how `disk` stands before new answers of `size` bytes go over `old`
// ones at `out`, with `room` MB wanted free, and with a copy sharing their
// blocks where `reflinked`.
before_run noted(const nearly_full_disk& disk, const fs::path& out, const std::string& old, std::size_t size,
                 bool reflinked, long long room) {
    before_run b;
    b.stamped = stamps(out);
    b.free = disk.free_bytes();
    // Windows's answers, with CR LF, are longer than the old ones.
    long long growth = static_cast<long long>(size) - static_cast<long long>(old.size());
    bool anew = reflinked || disk.copy_on_write();  // the old blocks are written anew
    b.room_needed = anew ? static_cast<long long>(size) + (4 << 20) : growth > 0 ? growth + (1 << 20) : 0;
    long long block_bytes = disk.block_size();
    b.last_block = anew && old.size() % block_bytes != 0 ? block_bytes : 0;
    b.context = std::to_string(room) + " MB wanted, " + std::to_string(b.free) + " bytes free, old answers " +
                std::to_string(old.size()) + " bytes" + (reflinked ? ", reflinked" : "");
    return b;
}

// The new answers whole; or status 1, "No space left on device", and the
// old answers whole with their stamps, where they did not fit, and the free
// space given back.
void expect_old_or_new(const nearly_full_disk& disk, const fs::path& out, const result& r, const std::string& old,
                       const std::string& answers, const before_run& b) {
    std::string stamped_now = stamps(out);  // before the read, which moves the access time
    std::string now = slurp(out);
    if (r.status == 0) {
        EXPECT_EQ(r.err, "") << b.context;
        EXPECT_TRUE(now == answers) << b.context << ": new answers, " << now.size() << " bytes, not whole";
        return;
    }
    EXPECT_EQ(r.status, 1) << b.context;
    EXPECT_EQ(r.err, "treelabel: tree.02.out: No space left on device\n") << b.context;
    EXPECT_TRUE(now == old) << b.context << ": old answers, " << now.size() << " bytes, not whole";
    EXPECT_EQ(stamped_now, b.stamped) << b.context;
    EXPECT_LT(b.free, b.room_needed) << b.context << ": the answers fit, and were not written";
    long long kept = b.free - disk.free_bytes();
    EXPECT_TRUE(kept == 0 || kept == b.last_block) << b.context << ": the failed run kept " << kept << " bytes";
}

// 8.0 MB of new answers over 8.4 MB of old ones, with this much room left
// beside them, and with or without a copy of the old answers that shares
// their blocks (cp --reflink): the old answers stay whole with status 1 and
// "No space left on device", or the new ones are written whole.  A file
// system that overwrites in place needs no room for them; where every block
// is written anew (btrfs), or over blocks shared with a copy, they need room
// beside the old ones, and then must be written.  A failed run gives back
// all the space it took, to the block, but for the old file's last block
// where the file's length is not a whole number of blocks and that block is
// written anew: growing the file rewrites it, and the next successful run
// frees it.  So the old answers end inside a block, and on one's end; and
// they are shorter than the new ones, 7.0 MB, where the part past the old
// end needs room too, but only that part.
TEST(NearlyFull, OldOrNewAnswersWhole) {
    nearly_full_disk disk;
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    scratch logs;
    const long cases = 8000000 / 3;
    const std::string data = single_vertices(cases), answers = single_vertex_answers(cases);
    std::string nines;
    while (nines.size() < 8400000 + 4096) nines += std::string(99, '9') + "\n";
    for (std::size_t length : {std::size_t{8400000}, std::size_t{8400000 / 4096 + 1} * 4096, std::size_t{7000000}})
        for (bool reflinked : {false, true})
            for (long long room : {1, 2, 3, 5, 7, 12, 24}) {
                const std::string old = nines.substr(0, length);
                fs::path dir = disk.dir / "run", out = dir / "tree.02.out", copy = disk.dir / "copy";
                fs::create_directory(dir);
                write_file(dir, "tree.02.in", data);
                write_file(dir, "tree.02.out", old);
                // A copy that shares all but the first block with the old
                // answers, as cp --reflink makes one and a write to its first
                // block leaves it: the shared blocks are the file's later
                // ones, which the run must still find.
                if (reflinked && !share_past_the_first_block(out, copy)) {
                    fs::remove_all(dir);
                    break;  // this file system shares no blocks
                }
                leave_free(disk, room);
                backdate(out);
                before_run b = noted(disk, out, old, answers.size(), reflinked, room);
                result r = run(dir, logs.logs);
                expect_old_or_new(disk, out, r, old, answers, b);
                if (reflinked) {
                    EXPECT_TRUE(slurp(copy) == old) << b.context << ": the copy changed";
                }
                fs::remove_all(dir);
                fs::remove(copy);
                fs::remove(disk.dir / "filler");
            }
}

// With room to spare, answers shorter and longer than the old ones, ending
// short of a block, on its end and past it, are written whole over old files
// of such lengths: on btrfs the copy past the old end and its clone into
// place must line up with the blocks either way.
TEST(NearlyFull, WithRoomEveryLengthWritten) {
    nearly_full_disk disk;
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    scratch logs;
    for (long cases : {1, 1365, 1366, 4096})  // 3, 4095, 4098 and 12288 bytes of answers
        for (std::size_t old : {0, 1, 4095, 4096, 4097, 12000}) {
            fs::path dir = disk.dir / "run";
            fs::create_directory(dir);
            write_file(dir, "tree.02.in", single_vertices(cases));
            write_file(dir, "tree.02.out", std::string(old, '9'));
            result r = run(dir, logs.logs);
            EXPECT_EQ(r.status, 0) << cases << " cases over " << old << " bytes: " << r.err;
            EXPECT_TRUE(slurp(dir / "tree.02.out") == single_vertex_answers(cases)) << cases << " cases over " << old << " bytes";
            fs::remove_all(dir);
        }
}

// An answer file that the run may not read (mode 0200), run by its owner, an
// ordinary user: where writing over the old answers takes new blocks
// (btrfs), they cannot be cloned into place, which needs the file open for
// reading, so they are written in place where the free space holds a new
// block for every old one; on a disk too full for that the run fails, saying
// why, with the old answers and the free space as they were.  Elsewhere the
// answers are written in place as ever.
TEST(NearlyFull, AnswerFileThatMayNotBeRead) {
    nearly_full_disk disk;
    if (!disk.why.empty()) GTEST_SKIP() << disk.why;
    if (windows) GTEST_SKIP() << "a file's mode bits do not keep a Windows program from reading it";
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the program as nobody, whom the mode binds";
    scratch program;
    options opt = as_nobody(program.root);
    scratch logs;
    const long cases = 1000000;
    const std::string data = single_vertices(cases), answers = single_vertex_answers(cases);
    const std::string old(3200000, '9');
    for (bool full : {false, true}) {
        if (full && !disk.copy_on_write()) break;
        fs::path dir = disk.dir / "run", out = dir / "tree.02.out";
        fs::create_directory(dir);
        write_file(dir, "tree.02.in", data);
        write_file(dir, "tree.02.out", old);
        for (const fs::path& p : {dir, out})
            if (chown(p.c_str(), opt.user, opt.user) != 0) ADD_FAILURE() << p << ": " << std::strerror(errno);
        fs::permissions(out, fs::perms::owner_write);
        long long filler = disk.free_bytes() - (2 << 20);  // less than the answers
        int fd = full ? open((disk.dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
        if (fd >= 0) {
            EXPECT_EQ(take_blocks(fd, filler), 0) << "cannot leave 2 MB free";
            close(fd);
        }
        backdate(out);
        std::string stamped = stamps(out);
        long long free = disk.free_bytes();
        result r = run(dir, logs.logs, opt);
        std::string stamped_now = stamps(out);
        ASSERT_NE(r.status, 126) << "could not set up the run as nobody";
        ASSERT_NE(r.status, 127) << "nobody could not start the program";
        std::string now = slurp(out);
        std::string context = std::to_string(free) + " bytes free";
        if (!full) {
            EXPECT_EQ(r.status, 0) << context << ": " << r.err;
            EXPECT_TRUE(now == answers) << context << ": new answers, " << now.size() << " bytes, not whole";
        } else {
            EXPECT_EQ(r.status, 1) << context;
            EXPECT_EQ(r.err, "treelabel: tree.02.out: Permission denied (the file may not be read, which a copy-on-write file "
                             "system this full needs)\n");
            EXPECT_TRUE(now == old) << context << ": old answers, " << now.size() << " bytes, not whole";
            EXPECT_EQ(stamped_now, stamped) << context;
            EXPECT_EQ(disk.free_bytes(), free) << context << ": the failed run kept some";
        }
        fs::remove_all(dir);
        fs::remove(disk.dir / "filler");
    }
}

// A file-size limit below the answers' size is found before anything is
// written: the old answers stay whole, and where there were none, none are
// left.
TEST(FileSizeLimit, OldAnswersKept) {
    if (windows) GTEST_SKIP() << "Windows has no file-size limit";
    for (bool old : {true, false})
        for (rlim_t hard : {rlim_t{100000}, RLIM_INFINITY}) {  // the soft limit binds, whatever the hard one
            scratch s;
            std::string data = single_vertices(100000);  // 300,000 bytes of answers
            write_file(s.dir, "tree.02.in", data);
            if (old) write_file(s.dir, "tree.02.out", std::string(200000, '9'));
            files before = listing(s.dir);
            options opt;
            opt.file_size = 100000;
            opt.file_size_hard = hard;
            result r = run(s.dir, s.logs, opt);
            EXPECT_EQ(r.status, 1) << old << " " << hard;
            EXPECT_EQ(r.err, "treelabel: tree.02.out: File too large\n");
            EXPECT_TRUE(listing(s.dir) == before) << printed(listing(s.dir));
        }
}

// Answers that end exactly at the limit are within it.
TEST(FileSizeLimit, AnswersUpToTheLimitWritten) {
    if (windows) GTEST_SKIP() << "Windows has no file-size limit";
    scratch s;
    write_file(s.dir, "tree.02.in", single_vertices(1000));
    options opt;
    opt.file_size = 3000;
    result r = run(s.dir, s.logs, opt);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == single_vertex_answers(1000));
}

// A message that cannot be written, for a log at the file-size limit, is no
// reason to die of SIGXFSZ: the run still ends with status 1.
TEST(FileSizeLimit, MessageBeyondTheLimitStillExitsOne) {
    if (windows) GTEST_SKIP() << "Windows has no file-size limit";
    scratch s;
    write_file(s.dir, "tree.02.in", "1\n3\n1 2\n2 9\n");
    write_file(s.dir, "tree.02.out", "old\n");
    std::string log(4096, '.');
    write_file(s.logs, "stderr", log);
    options opt;
    opt.err = stderr_to::end_of_log;
    opt.file_size = 2048;
    result r = run(s.dir, s.logs, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, log);
    EXPECT_EQ(slurp(s.dir / "tree.02.out"), "old\n");
}

// Why the program cannot run in a small address space here; empty where it
// can.
std::string no_small_address_space() {
#ifdef ADDRESS_SANITIZER
    return "AddressSanitizer cannot run in a small address space";
#endif
    if (emulated()) return "an emulator needs an address space of its own";
    return needs_linux("an address-space limit that binds (RLIMIT_AS)");
}

// The address space of the program cut down to what a small data set needs:
// a large one must give the message, not a crash, and keep the old answers.
TEST(OutOfMemory, ReportedAndAnswersKept) {
    SKIP_IF(no_small_address_space());
    options opt;
    opt.address_space = rlim_t{32} << 20;
    example_folder s;
    result r = run(s.dir, s.logs, opt);
    ASSERT_EQ(r.status, 0) << "the limit is too small for the program to start: " << r.err;

    // Eight million cases, 16 MB of text, need some 60 MB for their answers.
    std::string data = single_vertices(8000000);
    write_file(s.dir, "tree.02.in", data);
    write_file(s.dir, "tree.02.out", "old\n");
    r = run(s.dir, s.logs, opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "treelabel: tree.02.in: out of memory\n");
    EXPECT_TRUE(slurp(s.dir / "tree.02.out") == "old\n");
}

// Below the address space that the C library needs to start the program
// at all, it dies before it runs, or exits 127: the answer file is never
// opened, so the old answers stay.
TEST(OutOfMemory, BelowTheFloorAnswersKept) {
    SKIP_IF(no_small_address_space());
    options opt;
    opt.address_space = rlim_t{2} << 20;
    example_folder s("old\n");
    files before = listing(s.dir);
    result r = run(s.dir, s.logs, opt);
    EXPECT_NE(r.status, 0) << "the program ran in 2 MB: the floor the manual names is wrong";
    EXPECT_TRUE(listing(s.dir) == before) << printed(listing(s.dir));
}

}  // namespace
