// Writing the answers over the old content of the answer file.  The file is
// never emptied first and never replaced by another: the space the answers
// need is reserved inside it, so that a full disk shows before any old byte is
// overwritten, then the answers go in from the start, then what is left of
// the old content past their end is cut off.
//
// The same order holds on every system; only the calls differ.  Where Linux
// can reserve space without writing (fallocate), that is done first, for the
// part of the file that has no blocks yet.  Elsewhere, and on file systems
// without that call, the file is grown to the new length by writing the
// answers' own tail past the old end, which leaves every old byte in place;
// only then is the rest written over the old bytes.
//
// A copy-on-write file system (btrfs) gives every overwritten block a new
// one, so nothing reserved over the old blocks holds.  There the answers are
// written past the old end first, into blocks of their own, and then cloned
// over the start of the file (FICLONERANGE), which takes no data blocks; a
// file system that shares blocks between files only when asked (XFS with
// reflinks) has the shared ones made private first (FALLOC_FL_UNSHARE_RANGE).

#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#endif

#ifdef __linux__
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

#ifndef O_BINARY
#define O_BINARY 0  // only Windows tells text from binary descriptors
#endif
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0  // Windows has no named pipes among its files
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif


namespace {

using size64 = std::uint64_t;

#ifdef _WIN32
// The errno value for the system's error code of a call that has just failed.
// Windows's C runtime calls a full disk and a pipe that lost its reader an
// invalid argument, so the writes here go to the system directly.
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
#endif

// One write() of at most `size` bytes; -1 with errno set on failure.
long put_bytes(int fd, const char* p, unsigned size) {
#ifdef _WIN32
    DWORD put = 0;
    if (WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), p, size, &put, nullptr)) return static_cast<long>(put);
    errno = reason();
    return -1;
#else
    return static_cast<long>(::write(fd, p, size));
#endif
}

// The file's size, and whether it is a regular file: only there are old
// answers to keep.
struct facts {
    bool regular;
    size64 size;
};

facts examine(int fd) {
#ifdef _WIN32
    struct _stati64 st;
    if (_fstati64(fd, &st) != 0) throw write_failed{errno};
#else
    struct stat st;
    if (fstat(fd, &st) != 0) throw write_failed{errno};
#endif
    return {S_ISREG(st.st_mode), static_cast<size64>(st.st_size)};
}

void seek(int fd, size64 at) {
#ifdef _WIN32
    if (_lseeki64(fd, static_cast<__int64>(at), SEEK_SET) < 0) throw write_failed{errno};
#else
    if (lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0) throw write_failed{errno};
#endif
}

// Sets the length of the file; errno on failure, else 0.
int cut(int fd, size64 size) {
#ifdef _WIN32
    return _chsize_s(fd, static_cast<__int64>(size));
#else
    return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
#endif
}

// Writes the `size` bytes at `p` from the current offset.
void write_all(int fd, const char* p, size64 size) {
    while (size > 0) {
        // Windows takes at most an unsigned int per call; one gigabyte a
        // call is well inside every system's limit.
        unsigned part = static_cast<unsigned>(size < (size64{1} << 30) ? size : size64{1} << 30);
        long put = put_bytes(fd, p, part);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw write_failed{errno};
        }
        if (put == 0) throw write_failed{EIO};  // no progress and no reason: never loop on it
        p += put;
        size -= static_cast<size64>(put);
    }
}

// A file-size limit (ulimit -f) below the answers' end would cut the write
// short once old bytes were already overwritten, so it is checked first.
// The soft limit is the one that binds.
void check_limit(size64 size) {
#ifdef RLIMIT_FSIZE
    rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && size > lim.rlim_cur) throw write_failed{EFBIG};
#else
    (void)size;
#endif
}

// Whether every block the file overwrites is written anew, as on btrfs; if
// so, `block` is the file system's block size.
bool copy_on_write(int fd, size64& block) {
#if defined(BTRFS_SUPER_MAGIC) && defined(FICLONERANGE)
    struct statfs fsys;
    if (fstatfs(fd, &fsys) != 0 || static_cast<std::uint32_t>(fsys.f_type) != BTRFS_SUPER_MAGIC || fsys.f_bsize <= 0) return false;
    block = static_cast<size64>(fsys.f_bsize);
    return true;
#else
    (void)fd;
    (void)block;
    return false;
#endif
}

// Where the first `size` bytes of the file have their first hole, or `size`
// when they have none: a file written whole has none, and only a hole needs
// new blocks when written over.  Leaves the offset at 0.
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

#ifdef FS_IOC_FIEMAP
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
        throw write_failed{errno};
    }
}
#endif

// Gives the first `size` bytes of the file blocks of their own where it
// shares them with another file (a copy made with cp --reflink, on XFS), so
// that writing over them takes no new ones.  Only the shared parts are asked
// for: XFS reserves the whole range it is given, blocks it has or not.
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

// Reserves the bytes from `from` to `size` of the file, `old` bytes long,
// without changing its size or content.  False where the file system cannot;
// after any other failure the file is cut back to its old length, which
// frees what the call did reserve past the end (ext4 keeps it otherwise).
bool allocate(int fd, size64 old, size64 from, size64 size) {
    if (from >= size) return true;
#ifdef FALLOC_FL_KEEP_SIZE
    while (fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from), static_cast<off_t>(size - from)) != 0) {
        switch (errno) {
        case EINTR: continue;
        case EOPNOTSUPP:
        case ENOSYS:
        case ENODEV:
        case ESPIPE:
        case EINVAL: return false;
        }
        int err = errno;  // ENOSPC above all: the old content is still whole
        cut(fd, old);
        throw write_failed{err};
    }
    return true;
#else
    (void)fd;
    (void)old;
    return false;
#endif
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
        cut(fd, old);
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
#ifdef FICLONERANGE
    auto round_up = [block](size64 n) { return (n + block - 1) / block * block; };
    size64 size = text.size();
    size64 at = round_up(std::max(old, size)), span = round_up(size);
    int source = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) throw write_failed{errno};
    try {
        seek(fd, at);
        write_all(fd, text.data(), size);
        if (int err = cut(fd, at + span)) throw write_failed{err};
        file_clone_range range{source, at, span, 0};
        while (ioctl(fd, FICLONERANGE, &range) != 0)
            if (errno != EINTR) throw write_failed{errno};
    } catch (const write_failed&) {
        close(source);
        cut(fd, old);
        throw;
    }
    close(source);
    if (int err = cut(fd, size)) throw write_failed{err};
#else
    (void)fd;
    (void)old;
    (void)text;
    (void)block;
#endif
}

}  // namespace

void store(int fd, const std::string& text) {
    facts f = examine(fd);
    if (!f.regular) {
        write_all(fd, text.data(), text.size());
        return;
    }
    check_limit(text.size());
    size64 size = text.size(), overlap = std::min(f.size, size);  // the old bytes that the answers go over
    size64 block = 0;
    if (overlap > 0 && copy_on_write(fd, block)) {
        clone_into_place(fd, f.size, text, block);
        return;
    }
    if (overlap > 0) unshare(fd, overlap);
    size64 head = size;  // the part of `text` still to write from offset 0
    if (size > 0 && !allocate(fd, f.size, first_hole(fd, overlap), size) && size > f.size) {
        grow(fd, f.size, text);
        head = f.size;
    }
    write_all(fd, text.data(), head);
    if (int err = cut(fd, size)) throw write_failed{err};
}

namespace {

#ifndef _WIN32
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

// From the open of the answer file to its close, the stop signals wait, so
// that a run they stop leaves either the old answers or all of the new ones.
// Where the answers go to a pipe or a device, there is nothing to keep, and a
// run that waits for a stalled reader must stop like any program.
struct held_signals {
    sigset_t stop, before;
    bool holding = true;
    held_signals() : stop(stop_signals()) { sigprocmask(SIG_BLOCK, &stop, &before); }
    ~held_signals() { let_through(); }  // what waited takes effect now
    void let_through() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    void hold() {
        if (holding) sigprocmask(SIG_BLOCK, &stop, nullptr);
    }
    void drop() {
        holding = false;
        let_through();
    }
};
#else
struct held_signals {
    void let_through() {}
    void hold() {}
    void drop() {}
};
#endif

// The folder part of `path`: what a file of that name is created in.
std::string folder_of(const std::string& path) {
#ifdef _WIN32
    std::size_t at = path.find_last_of("/\\");
#else
    std::size_t at = path.rfind('/');
#endif
    if (at == std::string::npos) return ".";
    return path.substr(0, at == 0 ? 1 : at);
}

// The exclusive lock of the folder that holds the answer file.  Every run
// takes it before it opens the file; a run that finds the file there lets it
// go at once, but one that creates the file keeps it until it is done with
// it, having taken the file's own lock meanwhile.  So no other run can open a
// file before its creator holds it, and a creator that fails knows that no
// one else has written there: it removes what it made.  The wait, which
// writes nothing, can be stopped by any signal.  Where the folder cannot be
// locked (a folder that may not be read, say), `held()` is false.
#ifndef _WIN32
// How long a run waits for the folder's lock, and how often it looks.  Other
// runs hold it for a moment before each write, and a creator through its
// write; the bound is for a program that holds it throughout (see below).
constexpr int folder_wait_ms = 5000;
constexpr int folder_poll_ms = 5;
#endif

class folder_lock {
public:
    folder_lock(const std::string& path, held_signals& held) {
#ifdef _WIN32
        // Windows locks no folder; a mutex named for the folder's volume and
        // number stands for it.  A run that dies leaves it abandoned, which
        // the next run takes like a free one.
        (void)held;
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
        mutex = CreateMutexA(nullptr, FALSE, name);
        if (!mutex) return;
        DWORD got = WaitForSingleObject(mutex, INFINITE);
        if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
            CloseHandle(mutex);
            mutex = nullptr;
        }
#else
        fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0) return;
        // Another program may hold the folder's lock for as long as this run
        // lasts, as `flock . treelabel` does: a blocking wait would never end.
        // Past the bound the run goes on without the lock, as where the
        // folder cannot be locked; a creator's hold before it has its file's
        // own lock is far shorter.
        if (errno == EWOULDBLOCK) {
            held.let_through();
            int got = -1;
            for (int waited = 0; waited < folder_wait_ms; waited += folder_poll_ms) {
                timespec nap{0, folder_poll_ms * 1000000L};
                nanosleep(&nap, nullptr);
                if ((got = flock(fd, LOCK_EX | LOCK_NB)) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) break;
            }
            held.hold();
            if (got == 0) return;
        }
        release();
#endif
    }
    ~folder_lock() { release(); }
    folder_lock(const folder_lock&) = delete;
    folder_lock& operator=(const folder_lock&) = delete;
    // Whether the lock stands for the folder that `name`, a name the run
    // created, is in: a link may have led to another folder, whose own runs
    // lock that one.
#ifdef _WIN32
    bool held() const { return mutex != nullptr; }
    bool covers(const std::string&) const { return held(); }  // Windows reads no link here
    void release() {
        if (mutex) {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
        mutex = nullptr;
    }

private:
    HANDLE mutex = nullptr;
#else
    bool held() const { return fd >= 0; }
    bool covers(const std::string& name) const {
        struct stat locked, made;
        return held() && fstat(fd, &locked) == 0 && stat(folder_of(name).c_str(), &made) == 0 && locked.st_dev == made.st_dev &&
               locked.st_ino == made.st_ino;
    }
    void release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }

private:
    int fd = -1;
#endif
};

#ifdef _WIN32
OVERLAPPED lock_at() {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(lock_byte);
    at.OffsetHigh = static_cast<DWORD>(lock_byte >> 32);
    return at;
}
#endif

// Takes the exclusive lock of the answer file that every run takes before it
// writes, waiting while another run holds it.  The lock is advisory: readers
// are not kept out.  Where the file system has no locks, the run goes on
// without.  The wait, which writes nothing, can be stopped by any signal.
void lock(int fd, held_signals& held) {
#ifdef _WIN32
    OVERLAPPED at = lock_at();
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return;
    held.let_through();
    LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
    held.hold();
#else
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    held.let_through();
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    held.hold();
#endif
}

// Whether `fd` is still the file named `path`.  A run that created the file
// and failed removes it while it holds the lock, so a run that waited for the
// lock may find that its name is gone, or names a new file.
bool still_named(int fd, const std::string& path) {
#ifdef _WIN32
    // Windows removes no file that another run holds open.
    (void)fd;
    (void)path;
    return true;
#else
    struct stat open_file, named;
    if (stat(path.c_str(), &named) != 0) return errno != ENOENT;
    return fstat(fd, &open_file) != 0 || (open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino);
#endif
}

// When the open file last changed, and its size.  Only where the folder's
// lock does not cover the file (the folder cannot be locked, or a link led
// elsewhere) does a run that created the file look again once it holds the
// file's lock, and take a change for another run's answers, which a failure
// must not remove.  A second of the change time, or a run that cut the file
// back as it failed, can mislead it.
struct stamp {
    std::int64_t size = -1, when = 0, part = 0;
    bool operator!=(const stamp& o) const { return size != o.size || when != o.when || part != o.part; }
};

stamp now(int fd) {
    stamp t;
#ifdef _WIN32
    FILETIME write;
    LARGE_INTEGER size;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (GetFileTime(h, nullptr, nullptr, &write) && GetFileSizeEx(h, &size)) {
        t.size = size.QuadPart;
        t.when = (static_cast<std::int64_t>(write.dwHighDateTime) << 32) | write.dwLowDateTime;
    }
#else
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
#endif
    return t;
}

#ifndef _WIN32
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
#endif

// The answer file, open for writing at offset 0, and whether this run made it.
struct answers_file {
    int fd;
    bool created;
    std::string name;  // the name it was made under: the answer file's, or that of a link's missing target
    stamp made;        // how a file this run created stood then
};

// Opens the answer file without emptying it, creating it if need be; a
// symbolic link to a missing file has its target created.  A file that was
// there already lets the folder's lock go.  A named pipe with no reader makes
// the open wait, as a shell redirection would; the stop signals then come
// through, as nothing has been written.
answers_file open_answers(const std::string& path, held_signals& held, folder_lock& folder) {
    std::string name = path;
    for (int tries = 0;; ++tries) {
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0666);
        if (fd >= 0) return {fd, true, name, now(fd)};
        if (errno != EEXIST) throw write_failed{errno};
        fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_BINARY | O_CLOEXEC);
        // The name went away in between, and the next try creates it; or it
        // is a link to a missing file, and the next try creates that.
        if (fd < 0 && errno == ENOENT && tries < 40) {
#ifdef _WIN32
            // Windows reads no link here: the last tries create what it
            // points to, and leave it, as nothing tells whether they did.
            if (tries >= 2) fd = open(name.c_str(), O_WRONLY | O_CREAT | O_BINARY | O_CLOEXEC, 0666);
            if (fd < 0) continue;
#else
            name = link_target(name);
            continue;
#endif
        }
        folder.release();
        if (fd < 0 && errno == ENXIO) {
            held.let_through();
            while ((fd = open(name.c_str(), O_WRONLY | O_BINARY | O_CLOEXEC)) < 0 && errno == EINTR) {
            }
            held.hold();
        }
        if (fd < 0) throw write_failed{errno};
#ifndef _WIN32
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a pipe's reader may be slow
#endif
        return {fd, false, name, {}};
    }
}

void unlock(int fd) {
#ifdef _WIN32
    OVERLAPPED at = lock_at();
    UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), 0, 1, 0, &at);
#else
    (void)fd;  // closing the last descriptor unlocks
#endif
}

// Writes `text` into the open answer file and closes it; the first error.
int fill(int fd, const std::string& text) {
    int err = 0;
    try {
        store(fd, text);
    } catch (const write_failed& e) {
        err = e.err;
    }
    if (close(fd) != 0 && err == 0) err = errno;
    return err;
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

}  // namespace

void put(const std::string& path, const std::string& text) {
    held_signals held;
    for (int tries = 0;; ++tries) {
        folder_lock folder(path, held);
        answers_file f = open_answers(path, held, folder);
        if (!keeps_content(f.fd)) held.drop();
        // The lock is held through a second descriptor, so that on a local
        // file system it outlasts the close of the first, whose error may be
        // the first news of a failed write.
        int keep = dup(f.fd);
        if (keep < 0) {
            int err = errno;
            close(f.fd);
            if (f.created) unlink(f.name.c_str());
            throw write_failed{err};
        }
        lock(keep, held);
        if (!still_named(f.fd, path) && tries < 100) {
            close(f.fd);
            close(keep);
            continue;
        }
        if (f.created && !folder.covers(f.name) && now(f.fd) != f.made) f.created = false;  // another run may have written it
        int err = fill(f.fd, text);
#ifndef _WIN32
        // Removed under the lock: a run waiting for it then sees the file
        // gone and opens a new one.
        if (err != 0 && f.created) unlink(f.name.c_str());
#endif
        unlock(keep);
        close(keep);
#ifdef _WIN32
        if (err != 0 && f.created) _unlink(f.name.c_str());
#endif
        if (err != 0) throw write_failed{err};
        return;
    }
}
