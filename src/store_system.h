// The calls that the final write makes to the system, one set per platform:
// store_posix.cpp holds POSIX's (with Linux's own where it has them),
// store_windows.cpp Windows's.  store.cpp holds the one sequence that calls
// them; nothing here calls back into it.
//
// Errors: a call that fails throws write_failed with an errno value (Windows's
// own error codes turned into the nearest one).  A result is never an error:
// it answers what the call asks, such as whether a name is taken or whether
// the file system can reserve space.  The calls marked noexcept report
// nothing: they tidy up after a failure, so that the error a run reports is
// the first one, or let go of what the run is done with, or make a best
// effort whose failure a later call would show.
#pragma once

#include "store.h"

#include <cstdint>
#include <memory>
#include <string>

namespace store_system {

using size64 = std::uint64_t;

// The open file: descriptors, offsets, lengths.

// Whether the file is regular, and its size: only a regular file has old
// answers to keep.
struct file_facts {
    bool regular;
    size64 size;
};
file_facts examine(int fd);

void seek(int fd, size64 at);
// Writes at most `size` bytes from the offset, in one call of the system, and
// says how many it wrote; an interrupted call is made again.
size64 write_some(int fd, const char* p, unsigned size);
// Sets the length of the file.
void set_length(int fd, size64 size);
// The same, reporting nothing: on the way out of a failure, the file back at
// its old length, or a cut that changes no byte.
void cut_back(int fd, size64 size) noexcept;
// Closes `fd`; its error may be the first news of a failed write.
void close_file(int fd);
void close_quietly(int fd) noexcept;
int duplicate(int fd);
// A second descriptor that reads the file open at `fd`; -1 where this run
// may not read it (mode 0200, say).
int open_reader(int fd);

// The space the answers need.

// The largest file this process may write: the soft file-size limit (ulimit
// -f), or the largest size64 where there is none.
size64 file_size_limit();
// Reserves `size` bytes of the file from `from` without changing its length
// or content; false where the file system cannot.  A failure may leave space
// reserved past the end, which cutting the file back frees.
bool reserve(int fd, size64 from, size64 size);
// Where the first `size` bytes of the file have their first hole, or `size`
// when they have none: a file written whole has none, and only a hole needs
// new blocks when written over.  Leaves the offset at 0.
size64 first_hole(int fd, size64 size);
// The block size where writing over the first `size` bytes of the file takes
// new blocks: on a file system that writes every overwritten block anew
// (btrfs), and where they share blocks with another file (a copy made with
// cp --reflink, on XFS); 0 where they are overwritten in place.
size64 copy_on_write_block(int fd, size64 size);
// The bytes free to this run on the file system of the file.
size64 free_space(int fd);
// Makes the `size` bytes of the file from offset 0 share the blocks of the
// `size` bytes from `from`, read through `reader` (see open_reader); `size`
// is whole blocks.
void clone_to_start(int fd, int reader, size64 from, size64 size);

// Stop signals.

// From the open of the answer file to its close, the signals that would stop
// the run wait, so that a run they stop leaves either the old answers or all
// of the new ones.  Where the answers go to a pipe or a device there is
// nothing to keep, and a run that waits for a stalled reader must stop like
// any program: then the hold is dropped for good.  Windows holds nothing.
class held_signals {
public:
    held_signals();
    ~held_signals();  // what waited takes effect now
    held_signals(const held_signals&) = delete;
    held_signals& operator=(const held_signals&) = delete;
    void let_through();
    void hold() {
        if (holding) mask_stops();
    }
    void drop() {
        holding = false;
        let_through();
    }

private:
    void mask_stops();  // the one system call of hold()
    struct masks;  // the signals held, and the mask from before
    std::unique_ptr<masks> saved;
    bool holding = true;
};

// Lets the stop signals through while it lives: a wait that writes nothing
// can be stopped by any signal.
class signals_through {
public:
    explicit signals_through(held_signals& h) : held(h) { held.let_through(); }
    ~signals_through() { held.hold(); }
    signals_through(const signals_through&) = delete;
    signals_through& operator=(const signals_through&) = delete;

private:
    held_signals& held;
};

// Names.

// The characters that end a folder's name in a path.
extern const char* const folder_separators;

// The folder part of `path`: what a file of that name is created in.
inline std::string folder_of(const std::string& path) {
    std::size_t at = path.find_last_of(folder_separators);
    if (at == std::string::npos) return ".";
    return path.substr(0, at == 0 ? 1 : at);
}

// Creates the file `name` for writing; -1 when the name is taken.
int create_new(const std::string& name);

// What opening a name that was taken found.
enum class found {
    file,                 // open for writing
    missing,              // the name is gone, or leads to a missing file
    pipe_without_reader,  // a named pipe that no one reads yet
    leased,               // a file another program holds a lease on (fcntl F_SETLEASE), now asked to let go
};
// Opens the file `name` for writing without waiting, into `fd`.
found open_existing(const std::string& name, int& fd);
// What to do after open_existing found `name` missing on try `tries` (from
// 0).  POSIX puts where a link leads into `name`, and says `missing` for the
// caller to try again.  Windows reads no link: from the third try it opens
// `name` creating what it leads to, and says `file` when that worked.
found after_missing(std::string& name, int tries, int& fd);
// Opens `name` for writing, waiting as long as that takes: for a named
// pipe's reader, or for a lease holder to let go, which the kernel gives
// the time /proc/sys/fs/lease-break-time says (45 s by default) before it
// breaks the lease itself.
int open_waiting(const std::string& name);
// Makes writes to `fd`, opened without waiting, wait for a slow reader.
void make_blocking(int fd) noexcept;
void remove_quietly(const std::string& name) noexcept;

// Whether `fd` is still the file named `path`.  A run that created the file
// and failed removes it while it holds the lock, so a run that waited for the
// lock may find that its name is gone, or names a new file.
bool still_named(int fd, const std::string& path);

// When the open file last changed, and its size.
struct file_stamp {
    std::int64_t size = -1, when = 0, part = 0;
    bool operator!=(const file_stamp& o) const { return size != o.size || when != o.when || part != o.part; }
};
file_stamp stamp_of(int fd);

// When the open file was last read and last written.  A run that fails puts
// them back, so that a make-style check of the stamps does not take the old
// answers for new ones; the change time no call can set.  Setting them takes
// the file's owner (or root): for anyone else the stamps stay as the failure
// left them.
struct file_times {
    bool known = false;
    std::int64_t accessed = 0, accessed_part = 0, written = 0, written_part = 0;
};
file_times times_of(int fd) noexcept;
void put_back_times(int fd, const file_times& t) noexcept;

// Locks.

// The exclusive lock of the folder that holds the answer file.  Every run
// takes it before it opens the file; a run that finds the file there lets it
// go at once, but one that creates the file keeps it until it is done with
// it, having taken the file's own lock meanwhile.  So no other run can open a
// file before its creator holds it, and a creator that fails knows that no
// one else has written there: it removes what it made.  The wait, which
// writes nothing, can be stopped by any signal.  Where the folder cannot be
// locked (a folder that may not be read, say), `held()` is false.
class folder_lock {
public:
    folder_lock(const std::string& path, held_signals& held);
    ~folder_lock() { release(); }
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;
    bool held() const { return handle != none; }
    // Whether the lock stands for the folder that `name`, a name the run
    // created, is in: a link may have led to another folder, whose own runs
    // lock that one.
    bool covers(const std::string& name) const;
    void release() noexcept;

private:
    static constexpr std::intptr_t none = -1;
    std::intptr_t handle = none;  // the folder's descriptor; on Windows the mutex that stands for it
};

// Takes the exclusive lock of the answer file that every run takes before it
// writes, waiting while another run holds it.  The lock is advisory: readers
// are not kept out.  Where the file system has no locks, the run goes on
// without.  The wait, which writes nothing, can be stopped by any signal.
void lock_file(int fd, held_signals& held);
// Lets the lock held through `fd` go, and closes `fd`.
void unlock_and_close(int fd) noexcept;
// The same, and removes `name`, the file that this run made and could not
// fill: on POSIX first, under the lock, so that a run waiting for the lock
// finds the name gone and makes a file of its own, and where the name cannot
// be removed, the file is emptied; Windows removes no file that is open, so
// there last.
void unlock_and_remove(int fd, const std::string& name) noexcept;

}  // namespace store_system
