// Writing the answers over the old content of the answer file.  The file is
// never emptied first and never replaced by another: the space the answers
// need is reserved inside it, so that a full disk shows before any old byte is
// overwritten, then the answers go in from the start, then what is left of
// the old content past their end is cut off.
//
// The same order holds on every system; only the calls differ.  Where Linux
// can reserve space without writing (fallocate), that is done first.
// Elsewhere, and on file systems without that call, the file is grown to the
// new length by writing the answers' own tail past the old end, which leaves
// every old byte in place; only then is the rest written over the old bytes.

#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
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

namespace {

using size64 = std::uint64_t;

// What the final write needs to know of the open file.
struct facts {
    bool regular;
    size64 size;
};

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
void check_limit(size64 size) {
#ifdef RLIMIT_FSIZE
    rlimit lim;
    if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && size > lim.rlim_cur) throw write_failed{EFBIG};
#else
    (void)size;
#endif
}

// Reserves the first `size` bytes of the file, `old` bytes long, without
// changing its size or content.  False where the file system cannot; after
// any other failure the file is cut back to its old length, which frees
// what the call did reserve past the end (ext4 keeps it otherwise).
bool allocate(int fd, size64 old, size64 size) {
#ifdef FALLOC_FL_KEEP_SIZE
    while (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0) {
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
    (void)size;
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

}  // namespace

void store(int fd, const std::string& text) {
    facts f = examine(fd);
    if (!f.regular) {
        write_all(fd, text.data(), text.size());
        return;
    }
    check_limit(text.size());
    size64 head = text.size();  // the part of `text` still to write from offset 0
    if (!text.empty() && !allocate(fd, f.size, text.size()) && text.size() > f.size) {
        grow(fd, f.size, text);
        head = f.size;
    }
    write_all(fd, text.data(), head);
    if (int err = cut(fd, text.size())) throw write_failed{err};
}

namespace {

#ifndef _WIN32
// The signals that stop a run at a user's or a scheduler's word.  From the
// open of the answer file to its close they wait, so that a run they stop
// leaves either the old answers or all of the new ones.
struct held_signals {
    sigset_t stop, before;
    held_signals() {
        sigemptyset(&stop);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, sig);
        sigprocmask(SIG_BLOCK, &stop, &before);
    }
    ~held_signals() { let_through(); }  // what waited takes effect now
    void let_through() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    void hold() { sigprocmask(SIG_BLOCK, &stop, nullptr); }
};
#else
struct held_signals {
    void let_through() {}
    void hold() {}
};
#endif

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

// When the open file last changed, and its size: a run that created the file
// looks again once it holds the lock, and a change means that another run has
// written its answers there meanwhile, which a failure must not remove.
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

// The answer file, open for writing at offset 0, and whether this run made it.
struct answers_file {
    int fd;
    bool created;
    stamp made;  // how a file this run created stood then
};

// Opens the answer file without emptying it, creating it if need be.  A named
// pipe with no reader makes the open wait, as a shell redirection would; the
// stop signals then come through, as nothing has been written.
answers_file open_answers(const std::string& path, held_signals& held) {
    for (int tries = 0;; ++tries) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_CLOEXEC, 0666);
        if (fd >= 0) return {fd, true, now(fd)};
        if (errno != EEXIST) throw write_failed{errno};
        // Not created here, so not O_CREAT: if the name went away in between,
        // the next try creates it, and knows it did.  A symbolic link to a
        // missing file goes on being missing: the last try creates its target.
        int create = tries < 2 ? 0 : O_CREAT;
        fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | create | O_BINARY | O_CLOEXEC, 0666);
        if (fd < 0 && errno == ENXIO) {
            held.let_through();
            while ((fd = open(path.c_str(), O_WRONLY | O_BINARY | O_CLOEXEC)) < 0 && errno == EINTR) {
            }
            held.hold();
        }
        if (fd < 0 && errno == ENOENT && tries < 2) continue;
        if (fd < 0) throw write_failed{errno};
#ifndef _WIN32
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a pipe's reader may be slow
#endif
        return {fd, false, {}};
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

}  // namespace

void put(const std::string& path, const std::string& text) {
    held_signals held;
    for (int tries = 0;; ++tries) {
        answers_file f = open_answers(path, held);
        // The lock is held through a second descriptor, so that on a local
        // file system it outlasts the close of the first, whose error may be
        // the first news of a failed write.
        int keep = dup(f.fd);
        if (keep < 0) {
            int err = errno;
            close(f.fd);
            if (f.created) unlink(path.c_str());
            throw write_failed{err};
        }
        lock(keep, held);
        if (!still_named(f.fd, path) && tries < 100) {
            close(f.fd);
            close(keep);
            continue;
        }
        if (f.created && now(f.fd) != f.made) f.created = false;  // another run wrote it first
        int err = fill(f.fd, text);
#ifndef _WIN32
        // Removed under the lock: a run waiting for it then sees the file
        // gone and opens a new one.
        if (err != 0 && f.created) unlink(path.c_str());
#endif
        unlock(keep);
        close(keep);
#ifdef _WIN32
        if (err != 0 && f.created) _unlink(path.c_str());
#endif
        if (err != 0) throw write_failed{err};
        return;
    }
}
