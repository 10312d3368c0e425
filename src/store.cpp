// Writing the answers over the old content of the answer file, the same
// sequence on every system over the calls to the system below, one set per
// platform:
//
//   1. lock: the folder's lock, then open the file (made if need be), then
//      the file's own lock, through a second descriptor;
//   2. hold the signals that would stop the run, from the open to the close;
//   3. check the file-size limit;
//   4. reserve the space the answers need, or grow the file to their length;
//   5. write the answers from the start;
//   6. cut what is left of the old content past their end;
//   7. close the file, whose error may be the first news of a failed write;
//   8. give back: let the lock go, and remove a file this run made and could
//      not fill.
//
// The file is never emptied first and never replaced by another: the space
// the answers need is reserved inside it, so that a full disk shows before
// any old byte is overwritten.  Where the file system can reserve space
// without writing (fallocate), that is done for the part of the file that has
// no blocks yet.  Elsewhere the file is grown to the new length by writing the
// answers' own tail past the old end, which leaves every old byte in place;
// only then is the rest written over the old bytes.
//
// A copy-on-write file system (btrfs) gives every overwritten block a new
// one, so nothing reserved over the old blocks holds.  There the answers are
// written past the old end first, into blocks of their own, and then cloned
// over the start of the file, which takes no data blocks; a file system that
// shares blocks between files only when asked (XFS with reflinks) has the
// shared ones made private first.
//
// Every failure is a write_failed, thrown from the call that met it.

#include "store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <cstdio>
#include <limits>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#endif

#ifdef __linux__
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

// The calls to the system.
//
// Errors: a call that fails throws write_failed with an errno value (Windows's
// own error codes turned into the nearest one).  A result is never an error:
// it answers what the call asks, such as whether a name is taken or whether
// the file system can reserve space.  The calls that tidy up after a failure
// are noexcept and drop their own errors, so that the error a run reports is
// the first one.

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
// The same on the way out of a failure: the file back at its old length.
void cut_back(int fd, size64 size) noexcept;
// Closes `fd`; its error may be the first news of a failed write.
void close_file(int fd);
void close_quietly(int fd) noexcept;
int duplicate(int fd);
// A second descriptor that reads the file open at `fd`.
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
// Gives the first `size` bytes of the file blocks of their own where it
// shares them with another file (a copy made with cp --reflink, on XFS), so
// that writing over them takes no new ones.
void unshare(int fd, size64 size);
// The block size of a file system that writes every overwritten block anew,
// as btrfs does; 0 where blocks are overwritten in place.
size64 copy_on_write_block(int fd);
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
        if (holding) block();
    }
    void drop() {
        holding = false;
        let_through();
    }

private:
    void block();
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
};
// Opens the file `name` for writing without waiting, into `fd`.
found open_existing(const std::string& name, int& fd);
// After open_existing found `name` missing on try `tries` (from 0): where a
// link leads, into `name` (POSIX), and `missing` for the caller to try again.
// Windows reads no link: from the third try it opens `name` creating what it
// leads to, `file` when that worked.
found past_missing(std::string& name, int tries, int& fd);
// Opens the named pipe `name` for writing, waiting for a reader.
int open_when_read(const std::string& name);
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
// finds the name gone and makes a file of its own; Windows removes no file
// that is open, so there last.
void unlock_and_remove(int fd, const std::string& name) noexcept;

}  // namespace store_system

#ifdef _WIN32

// The final write's calls on Windows.  No call there reserves space without
// changing the file's length (SetFileInformationByHandle, given an allocation
// below the current size, would cut the file), so the sequence grows the file
// instead.  Writes go to the system's WriteFile, as the C runtime calls a full
// disk and a pipe that lost its reader an invalid argument.  Windows holds no
// signal back, locks no folder (a named mutex stands for the folder's lock)
// and reads no symbolic link.

namespace store_system {

namespace {

// A call of the C runtime that has just failed, as the one error convention
// says.
[[noreturn]] void fail() { throw write_failed{errno}; }

// The errno value for the system's error code of a call that has just failed.
int reason() {
    switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    }
    return EIO;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

// The open file.

file_facts examine(int fd) {
    struct _stati64 st;
    if (_fstati64(fd, &st) != 0) fail();
    return {S_ISREG(st.st_mode), static_cast<size64>(st.st_size)};
}

void seek(int fd, size64 at) {
    if (_lseeki64(fd, static_cast<__int64>(at), SEEK_SET) < 0) fail();
}

size64 write_some(int fd, const char* p, unsigned size) {
    DWORD put = 0;
    if (!WriteFile(handle_of(fd), p, size, &put, nullptr)) throw write_failed{reason()};
    return put;
}

void set_length(int fd, size64 size) {
    if (int err = _chsize_s(fd, static_cast<__int64>(size))) throw write_failed{err};
}

void cut_back(int fd, size64 size) noexcept { (void)_chsize_s(fd, static_cast<__int64>(size)); }

void close_file(int fd) {
    if (close(fd) != 0) fail();
}

void close_quietly(int fd) noexcept { close(fd); }

int duplicate(int fd) {
    int copy = dup(fd);
    if (copy < 0) fail();
    return copy;
}

int open_reader(int) { throw write_failed{ENOSYS}; }  // copy_on_write_block() says 0

// The space the answers need.

size64 file_size_limit() { return std::numeric_limits<size64>::max(); }

bool reserve(int, size64, size64) { return false; }

size64 first_hole(int, size64 size) { return size; }

void unshare(int, size64) {}

size64 copy_on_write_block(int) { return 0; }

void clone_to_start(int, int, size64, size64) { throw write_failed{ENOSYS}; }

// Stop signals: Ctrl-C is not held back.

struct held_signals::masks {};

held_signals::held_signals() = default;

held_signals::~held_signals() = default;

void held_signals::let_through() {}

void held_signals::block() {}

// Names.

const char* const folder_separators = "/\\";

int create_new(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
    if (fd < 0 && errno != EEXIST) fail();
    return fd;
}

found open_existing(const std::string& name, int& fd) {
    fd = open(name.c_str(), O_WRONLY | O_BINARY);
    if (fd >= 0) return found::file;
    if (errno == ENOENT) return found::missing;
    fail();
}

// The last tries create what the name leads to, and leave it, as nothing
// tells whether they did.
found past_missing(std::string& name, int tries, int& fd) {
    if (tries < 2) return found::missing;
    fd = open(name.c_str(), O_WRONLY | O_CREAT | O_BINARY, 0666);
    return fd >= 0 ? found::file : found::missing;
}

int open_when_read(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_BINARY);
    if (fd < 0) fail();
    return fd;
}

void make_blocking(int) noexcept {}

void remove_quietly(const std::string& name) noexcept { _unlink(name.c_str()); }

// Windows removes no file that another run holds open.
bool still_named(int, const std::string&) { return true; }

file_stamp stamp_of(int fd) {
    file_stamp t;
    FILETIME write;
    LARGE_INTEGER size;
    HANDLE h = handle_of(fd);
    if (GetFileTime(h, nullptr, nullptr, &write) && GetFileSizeEx(h, &size)) {
        t.size = size.QuadPart;
        t.when = (static_cast<std::int64_t>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
    }
    return t;
}

// Locks.

// The mutex is named for the folder's volume and number.  A run that dies
// leaves it abandoned, which the next run takes like a free one.
folder_lock::folder_lock(const std::string& path, held_signals&) {
    HANDLE dir = CreateFileA(folder_of(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(dir, &info);
    CloseHandle(dir);
    if (!known) return;
    char name[64];
    std::snprintf(name, sizeof name, "Local\\treelabel-%08lx-%08lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                  static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (!mutex) return;
    DWORD got = WaitForSingleObject(mutex, INFINITE);
    if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    handle = reinterpret_cast<std::intptr_t>(mutex);
}

// Windows reads no link here.
bool folder_lock::covers(const std::string&) const { return held(); }

void folder_lock::release() noexcept {
    if (held()) {
        HANDLE mutex = reinterpret_cast<HANDLE>(handle);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    handle = none;
}

namespace {

OVERLAPPED lock_at() {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(lock_byte);
    at.OffsetHigh = static_cast<DWORD>(lock_byte >> 32);
    return at;
}

}  // namespace

void lock_file(int fd, held_signals& held) {
    OVERLAPPED at = lock_at();
    HANDLE h = handle_of(fd);
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return;
    signals_through wait(held);
    LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

void unlock_and_close(int fd) noexcept {
    OVERLAPPED at = lock_at();
    UnlockFileEx(handle_of(fd), 0, 1, 0, &at);
    close(fd);
}

void unlock_and_remove(int fd, const std::string& name) noexcept {
    unlock_and_close(fd);
    remove_quietly(name);
}

}  // namespace store_system

#else

// The final write's calls on POSIX systems, with Linux's own where it has
// them: fallocate reserves space without writing, SEEK_HOLE finds where the
// old content has no blocks yet, and on the copy-on-write file systems the
// ioctls FICLONERANGE (btrfs) and FIEMAP with FALLOC_FL_UNSHARE_RANGE (XFS
// with reflinks) keep the space sure.  Elsewhere those calls answer that they
// cannot, and the sequence grows the file instead.

namespace store_system {

namespace {

// A call that has just failed, as the one error convention says.
[[noreturn]] void fail() { throw write_failed{errno}; }

}  // namespace

// The open file.

file_facts examine(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) fail();
    return {S_ISREG(st.st_mode), static_cast<size64>(st.st_size)};
}

void seek(int fd, size64 at) {
    if (lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) fail();
}

size64 write_some(int fd, const char* p, unsigned size) {
    for (;;) {
        ssize_t put = ::write(fd, p, size);
        if (put >= 0) return static_cast<size64>(put);
        if (errno != EINTR) fail();
    }
}

void set_length(int fd, size64 size) {
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) fail();
}

void cut_back(int fd, size64 size) noexcept { (void)ftruncate(fd, static_cast<off_t>(size)); }

void close_file(int fd) {
    if (close(fd) != 0) fail();
}

void close_quietly(int fd) noexcept { close(fd); }

int duplicate(int fd) {
    int copy = dup(fd);
    if (copy < 0) fail();
    return copy;
}

int open_reader(int fd) {
    int reader = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) fail();
    return reader;
}

// The space the answers need.

size64 file_size_limit() {
#ifdef RLIMIT_FSIZE
    rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) return static_cast<size64>(lim.rlim_cur);
#endif
    return std::numeric_limits<size64>::max();
}

bool reserve(int fd, size64 from, size64 size) {
#ifdef FALLOC_FL_KEEP_SIZE
    while (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(size)) != 0) {
        switch (errno) {
        case EINTR: continue;
        case EOPNOTSUPP:
        case ENOSYS:
        case ENODEV:
        case ESPIPE:
        case EINVAL: return false;
        }
        fail();  // ENOSPC above all: the old content is still whole
    }
    return true;
#else
    (void)fd;
    (void)from;
    (void)size;
    return false;
#endif
}

size64 first_hole(int fd, size64 size) {
#ifdef SEEK_HOLE
    off_t at = lseek(fd, 0, SEEK_HOLE);
    seek(fd, 0);
    if (at < 0) return 0;  // no word on holes: reserve it all
    return std::min(size, static_cast<size64>(at));
#else
    (void)fd;
    return size;
#endif
}

#if defined(FS_IOC_FIEMAP) && defined(FALLOC_FL_UNSHARE_RANGE)
namespace {

// Gives the part of the file from `from`, `size` bytes, blocks of its own;
// a failure leaves the content whole.
void unshare_range(int fd, size64 from, size64 size) {
    while (fallocate(fd, FALLOC_FL_UNSHARE_RANGE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(size)) != 0) {
        switch (errno) {
        case EINTR: continue;
        case EOPNOTSUPP:
        case ENOSYS:
        case ENODEV:
        case EINVAL: return;
        }
        fail();
    }
}

}  // namespace
#endif

// Only the shared parts are asked for: XFS reserves the whole range it is
// given, blocks it has or not.
void unshare(int fd, size64 size) {
#if defined(FS_IOC_FIEMAP) && defined(FALLOC_FL_UNSHARE_RANGE)
    const unsigned batch = 32;
    alignas(fiemap) unsigned char buf[sizeof(fiemap) + batch * sizeof(fiemap_extent)];
    for (size64 from = 0; from < size;) {
        std::memset(buf, 0, sizeof buf);
        fiemap* map = reinterpret_cast<fiemap*>(buf);
        map->fm_start = from;
        map->fm_length = size - from;
        map->fm_extent_count = batch;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return;  // no word on sharing: none
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            size64 end = std::min(size, static_cast<size64>(e.fe_logical + e.fe_length));
            if ((e.fe_flags & FIEMAP_EXTENT_SHARED) && end > e.fe_logical) unshare_range(fd, e.fe_logical, end - e.fe_logical);
            if (e.fe_flags & FIEMAP_EXTENT_LAST) return;
            from = std::max(from, end);
        }
    }
#else
    (void)fd;
    (void)size;
#endif
}

size64 copy_on_write_block(int fd) {
#if defined(BTRFS_SUPER_MAGIC) && defined(FICLONERANGE)
    struct statfs fsys;
    if (fstatfs(fd, &fsys) != 0 || static_cast<std::uint32_t>(fsys.f_type) != BTRFS_SUPER_MAGIC || fsys.f_bsize <= 0) return 0;
    return static_cast<size64>(fsys.f_bsize);
#else
    (void)fd;
    return 0;
#endif
}

void clone_to_start(int fd, int reader, size64 from, size64 size) {
#ifdef FICLONERANGE
    file_clone_range range{reader, from, size, 0};
    while (ioctl(fd, FICLONERANGE, &range) != 0)
        if (errno != EINTR) fail();
#else
    (void)fd;
    (void)reader;
    (void)from;
    (void)size;
    throw write_failed{ENOSYS};  // copy_on_write_block() said 0
#endif
}

// Stop signals.

namespace {

// The signals that end a run unless it catches them, but for SIGKILL, which
// cannot wait, and the faults a crash raises, which must not.
sigset_t stop_signals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) sigaddset(&s, sig);
#ifdef SIGIO
    sigaddset(&s, SIGIO);
#endif
#ifdef SIGPOLL
    sigaddset(&s, SIGPOLL);
#endif
#ifdef SIGPWR
    sigaddset(&s, SIGPWR);
#endif
#ifdef SIGSTKFLT
    sigaddset(&s, SIGSTKFLT);
#endif
#ifdef SIGLOST
    sigaddset(&s, SIGLOST);
#endif
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&s, sig);
#endif
    return s;
}

}  // namespace

struct held_signals::masks {
    sigset_t stop, before;
};

held_signals::held_signals() : saved(new masks) {
    saved->stop = stop_signals();
    sigprocmask(SIG_BLOCK, &saved->stop, &saved->before);
}

held_signals::~held_signals() { let_through(); }

void held_signals::let_through() { sigprocmask(SIG_SETMASK, &saved->before, nullptr); }

void held_signals::block() { sigprocmask(SIG_BLOCK, &saved->stop, nullptr); }

// Names.

const char* const folder_separators = "/";

int create_new(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) fail();
    return fd;
}

// A named pipe with no reader makes the open fail with ENXIO: the caller
// waits for one, as a shell redirection would.
found open_existing(const std::string& name, int& fd) {
    fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return found::file;
    if (errno == ENOENT) return found::missing;
    if (errno == ENXIO) return found::pipe_without_reader;
    fail();
}

namespace {

// What the symbolic link `name` points to, as a name seen from here; `name`
// itself when it is no link.
std::string link_target(const std::string& name) {
    std::string target(4096, '\0');
    ssize_t k = readlink(name.c_str(), &target[0], target.size());
    if (k <= 0 || static_cast<std::size_t>(k) == target.size()) return name;
    target.resize(static_cast<std::size_t>(k));
    if (target[0] == '/' || name.find('/') == std::string::npos) return target;
    return folder_of(name) + "/" + target;
}

}  // namespace

found past_missing(std::string& name, int, int&) {
    name = link_target(name);
    return found::missing;
}

int open_when_read(const std::string& name) {
    int fd;
    while ((fd = open(name.c_str(), O_WRONLY | O_CLOEXEC)) < 0)
        if (errno != EINTR) fail();
    return fd;
}

void make_blocking(int fd) noexcept { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

void remove_quietly(const std::string& name) noexcept { unlink(name.c_str()); }

bool still_named(int fd, const std::string& path) {
    struct stat open_file, named;
    if (stat(path.c_str(), &named) != 0) return errno != ENOENT;
    return fstat(fd, &open_file) != 0 || (open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino);
}

file_stamp stamp_of(int fd) {
    file_stamp t;
    struct stat st;
    if (fstat(fd, &st) == 0) {
        t.size = st.st_size;
#ifdef __APPLE__
        t.when = st.st_ctimespec.tv_sec;
        t.part = st.st_ctimespec.tv_nsec;
#else
        t.when = st.st_ctim.tv_sec;
        t.part = st.st_ctim.tv_nsec;
#endif
    }
    return t;
}

// Locks.

namespace {

// How long a run waits for the folder's lock, and how often it looks.  Other
// runs hold it for a moment before each write, and a creator through its
// write; the bound is for a program that holds it throughout (see below).
constexpr int folder_wait_ms = 5000;
constexpr int folder_poll_ms = 5;

// Waits for the lock of the folder open at `fd`, which another holds, as long
// as folder_wait_ms; whether it was had.
bool wait_for_folder(int fd, held_signals& held) {
    signals_through wait(held);
    for (int waited = 0; waited < folder_wait_ms; waited += folder_poll_ms) {
        timespec nap{0, folder_poll_ms * 1000000L};
        nanosleep(&nap, nullptr);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
    }
    return false;
}

}  // namespace

// Another program may hold the folder's lock for as long as this run lasts,
// as `flock . treelabel` does: a blocking wait would never end.  Past the
// bound the run goes on without the lock, as where the folder cannot be
// locked; a creator's hold before it has its file's own lock is far shorter.
folder_lock::folder_lock(const std::string& path, held_signals& held) {
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    handle = fd;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EWOULDBLOCK && wait_for_folder(fd, held)) return;
    release();
}

bool folder_lock::covers(const std::string& name) const {
    struct stat locked, made;
    return held() && fstat(static_cast<int>(handle), &locked) == 0 && stat(folder_of(name).c_str(), &made) == 0 &&
           locked.st_dev == made.st_dev && locked.st_ino == made.st_ino;
}

void folder_lock::release() noexcept {
    if (held()) close(static_cast<int>(handle));
    handle = none;
}

void lock_file(int fd, held_signals& held) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    signals_through wait(held);
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// Closing the last descriptor of the file lets its lock go.
void unlock_and_close(int fd) noexcept { close(fd); }

void unlock_and_remove(int fd, const std::string& name) noexcept {
    remove_quietly(name);
    unlock_and_close(fd);
}

}  // namespace store_system

#endif

// The sequence.

using namespace store_system;

namespace {

// Writes the `size` bytes at `p` from the current offset.
void write_all(int fd, const char* p, size64 size) {
    while (size > 0) {
        // Windows takes at most an unsigned int per call; one gigabyte a
        // call is well inside every system's limit.
        unsigned part = static_cast<unsigned>(std::min(size, size64{1} << 30));
        size64 written = write_some(fd, p, part);
        if (written == 0) throw write_failed{EIO};  // no progress and no reason: never loop on it
        p += written;
        size -= written;
    }
}

// A file-size limit (ulimit -f) below the answers' end would cut the write
// short once old bytes were already overwritten, so it is checked first.
void check_limit(size64 size) {
    if (size > file_size_limit()) throw write_failed{EFBIG};
}

// Reserves the bytes from `from` to `size` of the file, `old` bytes long;
// false where the file system cannot.  After a failure the file is cut back
// to its old length, which frees what the call did reserve past the end
// (ext4 keeps it otherwise).
bool reserve_up_to(int fd, size64 old, size64 from, size64 size) {
    if (from >= size) return true;
    try {
        return reserve(fd, from, size - from);
    } catch (const write_failed&) {
        cut_back(fd, old);
        throw;
    }
}

// The file, `old` bytes long, grown to the length of `text` by writing the
// tail of `text` past its old end.  A failure cuts it back to its old length,
// old content whole.  Leaves the offset at 0.
void grow(int fd, size64 old, const std::string& text) {
    try {
        seek(fd, old);
        write_all(fd, text.data() + old, text.size() - old);
        seek(fd, 0);
    } catch (const write_failed&) {
        cut_back(fd, old);
        throw;
    }
}

// On a copy-on-write file system: writes `text` past the old end of the file,
// `old` bytes long, at a block boundary, where it takes blocks of its own, so
// that a full disk shows there and the file is cut back with every old byte
// whole.  Then the start of the file is made to share those blocks, which
// needs no data blocks, and the file is cut to the length of `text`.  A clone
// must span whole blocks unless it ends at the end of the file, so the copy
// is padded to a whole block first.  The source of a clone must be open for
// reading, which the answer file is not: a second descriptor reads it.
void clone_into_place(int fd, size64 old, const std::string& text, size64 block) {
    auto round_up = [block](size64 n) { return (n + block - 1) / block * block; };
    size64 size = text.size();
    size64 at = round_up(std::max(old, size)), span = round_up(size);
    int reader = open_reader(fd);
    try {
        seek(fd, at);
        write_all(fd, text.data(), size);
        set_length(fd, at + span);
        clone_to_start(fd, reader, at, span);
    } catch (const write_failed&) {
        close_quietly(reader);
        cut_back(fd, old);
        throw;
    }
    close_quietly(reader);
    set_length(fd, size);
}

}  // namespace

void replace_content(int fd, const std::string& text) {
    file_facts f = examine(fd);
    if (!f.regular) {
        write_all(fd, text.data(), text.size());
        return;
    }
    check_limit(text.size());
    size64 size = text.size(), overlap = std::min(f.size, size);  // the old bytes that the answers go over
    if (overlap > 0) {
        if (size64 block = copy_on_write_block(fd)) {
            clone_into_place(fd, f.size, text, block);
            return;
        }
        unshare(fd, overlap);
    }
    size64 head = size;  // the part of `text` still to write from offset 0
    if (size > 0 && !reserve_up_to(fd, f.size, first_hole(fd, overlap), size) && size > f.size) {
        grow(fd, f.size, text);
        head = f.size;
    }
    write_all(fd, text.data(), head);
    set_length(fd, size);
}

namespace {

// How many times a name that went away while the run opened it is tried
// again: the name went away in between, and the next try creates it; or it
// is a link to a missing file, and the next try creates that.
constexpr int missing_tries = 40;

// How many times a run opens the answer file again when, once it holds the
// file's lock, the name no longer leads to the file it holds: each time a
// run that made the file failed and removed it meanwhile.
constexpr int reopen_tries = 100;

// The answer file, open for writing at offset 0, and whether this run made it.
struct answers_file {
    int fd;
    bool created;
    std::string name;  // the name it was made under: the answer file's, or that of a link's missing target
    file_stamp made;   // how a file this run created stood then
};

// Opens the answer file without emptying it, creating it if need be; a
// symbolic link to a missing file has its target created.  A file that was
// there already lets the folder's lock go.  A named pipe with no reader makes
// the open wait, as a shell redirection would; the stop signals then come
// through, as nothing has been written.
answers_file open_answers(const std::string& path, held_signals& held, folder_lock& folder) {
    std::string name = path;
    for (int tries = 0;; ++tries) {
        int fd = create_new(name);
        if (fd >= 0) return {fd, true, name, stamp_of(fd)};
        found what = open_existing(name, fd);
        if (what == found::missing && tries < missing_tries) {
            what = past_missing(name, tries, fd);
            if (what == found::missing) continue;
        }
        folder.release();
        if (what == found::missing) throw write_failed{ENOENT};
        if (what == found::pipe_without_reader) {
            signals_through wait(held);
            fd = open_when_read(name);
        }
        make_blocking(fd);  // a pipe's reader may be slow
        return {fd, false, name, {}};
    }
}

// Whether the open file is one whose old content is worth keeping: a failed
// look counts as yes.
bool keeps_content(int fd) {
    try {
        return examine(fd).regular;
    } catch (const write_failed&) {
        return true;
    }
}

// A second descriptor of the open answer file, which the file's lock is held
// through, so that on a local file system the lock outlasts the close of the
// first.  A failure closes the file, and removes it if this run made it.
int lock_descriptor(const answers_file& f) {
    try {
        return duplicate(f.fd);
    } catch (const write_failed&) {
        close_quietly(f.fd);
        if (f.created) remove_quietly(f.name);
        throw;
    }
}

// Writes `text` into the open answer file and closes it, whatever happened;
// throws the first error.
void write_and_close(int fd, const std::string& text) {
    try {
        replace_content(fd, text);
    } catch (const write_failed&) {
        close_quietly(fd);
        throw;
    }
    close_file(fd);
}

}  // namespace

void write_answers(const std::string& path, const std::string& text) {
    held_signals held;
    for (int tries = 0;; ++tries) {
        folder_lock folder(path, held);
        answers_file f = open_answers(path, held, folder);
        if (!keeps_content(f.fd)) held.drop();
        int lock_fd = lock_descriptor(f);
        lock_file(lock_fd, held);
        if (!still_named(f.fd, path) && tries < reopen_tries) {
            close_quietly(f.fd);
            close_quietly(lock_fd);
            continue;
        }
        // Only where the folder's lock does not cover the file (the folder
        // cannot be locked, or a link led elsewhere) does a run that created
        // the file look again once it holds the file's lock, and take a
        // change for another run's answers, which a failure must not remove.
        // A second of the change time, or a run that cut the file back as it
        // failed, can mislead it.
        if (f.created && !folder.covers(f.name) && stamp_of(f.fd) != f.made) f.created = false;
        try {
            write_and_close(f.fd, text);
        } catch (const write_failed&) {
            if (f.created)
                unlock_and_remove(lock_fd, f.name);
            else
                unlock_and_close(lock_fd);
            throw;
        }
        unlock_and_close(lock_fd);
        return;
    }
}
