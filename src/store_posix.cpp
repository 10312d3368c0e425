// The final write's calls on POSIX systems, with Linux's own where it has
// them: fallocate reserves space without writing, SEEK_HOLE finds where the
// old content has no blocks yet, and where writing over old bytes takes new
// blocks (btrfs, and blocks that FIEMAP says are shared, on XFS with
// reflinks) the ioctl FICLONERANGE keeps the space sure.  macOS reserves
// with fcntl(F_PREALLOCATE), past the old end only.  Elsewhere those calls
// answer that they cannot, and the sequence grows the file instead.

#include "store_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>

#ifdef __linux__
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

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
        ssize_t written = ::write(fd, p, size);
        if (written >= 0) return static_cast<size64>(written);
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
    if (reader < 0 && errno != EACCES) fail();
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

#ifdef F_PREALLOCATE
namespace {

// macOS allocates only from the file's physical end (F_PEOFPOSMODE), which
// is at or past its length: asked for as many bytes as the range reaches past
// the length, it reserves at least the range.  A range that starts inside the
// file, at a hole, cannot be had that way.  All or nothing (F_ALLOCATEALL);
// what the answers do not fill is given back when the file is closed.
bool preallocate(int fd, size64 from, size64 size) {
    struct stat st;
    if (fstat(fd, &st) != 0) fail();
    size64 end = static_cast<size64>(st.st_size);
    if (from < end) return false;
    fstore_t want{F_ALLOCATEALL, F_PEOFPOSMODE, 0, static_cast<off_t>(from + size - end), 0};
    while (fcntl(fd, F_PREALLOCATE, &want) == -1) {
        if (errno == EINTR) continue;
        if (errno == ENOTSUP || errno == EOPNOTSUPP || errno == EINVAL) return false;
        fail();  // ENOSPC above all: the old content is still whole
    }
    return true;
}

}  // namespace
#endif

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
#elif defined(F_PREALLOCATE)
    return preallocate(fd, from, size);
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

#if defined(__linux__) && defined(FICLONERANGE)
namespace {

// Whether the first `size` bytes of the file share blocks with another file;
// no word on it counts as no.
bool shares_blocks(int fd, size64 size) {
    const unsigned batch = 32;
    alignas(fiemap) unsigned char buf[sizeof(fiemap) + batch * sizeof(fiemap_extent)];
    for (size64 from = 0; from < size;) {
        std::memset(buf, 0, sizeof buf);
        fiemap* map = reinterpret_cast<fiemap*>(buf);
        map->fm_start = from;
        map->fm_length = size - from;
        map->fm_extent_count = batch;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0) return false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            if (e.fe_flags & FIEMAP_EXTENT_SHARED) return true;
            if (e.fe_flags & FIEMAP_EXTENT_LAST) return false;
            from = std::max(from, static_cast<size64>(e.fe_logical + e.fe_length));
        }
    }
    return false;
}

}  // namespace
#endif

// Shared blocks are written anew when written over, on XFS as on btrfs:
// the answers go through the clone there too.
size64 copy_on_write_block(int fd, size64 size) {
#if defined(__linux__) && defined(FICLONERANGE)
    struct statfs fsys;
    if (fstatfs(fd, &fsys) != 0 || fsys.f_bsize <= 0) return 0;
    if (static_cast<std::uint32_t>(fsys.f_type) == BTRFS_SUPER_MAGIC || shares_blocks(fd, size))
        return static_cast<size64>(fsys.f_bsize);
#else
    (void)fd;
    (void)size;
#endif
    return 0;
}

size64 free_space(int fd) {
    struct statvfs fsys;
    if (fstatvfs(fd, &fsys) != 0) fail();
    return static_cast<size64>(fsys.f_bavail) * static_cast<size64>(fsys.f_frsize);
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

#ifdef __linux__
// The kernel's own mask, set through the raw system call.  glibc's sigaddset
// refuses signals 32 and 33, and its sigprocmask leaves them out of every
// mask it sets, because it keeps them for the threads it starts
// (cancellation, and set*id() called in one thread for all).  Yet both end a
// process by default, so a kill -32 during the write would leave a mixed
// file.  This program has one thread and starts none, so glibc never sends
// them here, and holding them is as safe as holding any other signal.
struct signal_set {
    unsigned long word[(NSIG - 1) / (8 * sizeof(unsigned long))] = {};
    void add(int sig) { word[(sig - 1) / (8 * sizeof(unsigned long))] |= 1ul << ((sig - 1) % (8 * sizeof(unsigned long))); }
};
constexpr int first_real_time = 32;  // the kernel's SIGRTMIN; glibc's starts past the two it keeps
constexpr int last_real_time = NSIG - 1;

void set_mask(int how, const signal_set* set, signal_set* before) {
    syscall(SYS_rt_sigprocmask, how, set, before, sizeof(signal_set));
}
#else
struct signal_set {
    sigset_t s;
    signal_set() { sigemptyset(&s); }
    void add(int sig) { sigaddset(&s, sig); }
};
#ifdef SIGRTMIN
const int first_real_time = SIGRTMIN, last_real_time = SIGRTMAX;
#else
constexpr int first_real_time = 1, last_real_time = 0;
#endif

void set_mask(int how, const signal_set* set, signal_set* before) {
    sigprocmask(how, set ? &set->s : nullptr, before ? &before->s : nullptr);
}
#endif

// The signals that end a run unless it catches them, but for SIGKILL, which
// cannot wait, and the faults a crash raises, which must not.
signal_set stop_signals() {
    signal_set s;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU}) s.add(sig);
#ifdef SIGIO
    s.add(SIGIO);
#endif
#ifdef SIGPOLL
    s.add(SIGPOLL);
#endif
#ifdef SIGPWR
    s.add(SIGPWR);
#endif
#ifdef SIGSTKFLT
    s.add(SIGSTKFLT);
#endif
#ifdef SIGLOST
    s.add(SIGLOST);
#endif
    for (int sig = first_real_time; sig <= last_real_time; ++sig) s.add(sig);
    return s;
}

}  // namespace

struct held_signals::masks {
    signal_set stop, before;
};

held_signals::held_signals() : saved(std::make_unique<masks>()) {
    saved->stop = stop_signals();
    set_mask(SIG_BLOCK, &saved->stop, &saved->before);
}

held_signals::~held_signals() { let_through(); }

void held_signals::let_through() { set_mask(SIG_SETMASK, &saved->before, nullptr); }

void held_signals::mask_stops() { set_mask(SIG_BLOCK, &saved->stop, nullptr); }

// Names.

const char* const folder_separators = "/";

int create_new(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) fail();
    return fd;
}

// A named pipe with no reader makes the open fail with ENXIO: the caller
// waits for one, as a shell redirection would.  A lease on a file makes it
// fail with EWOULDBLOCK, having told the holder to let go: the caller waits
// for that.
found open_existing(const std::string& name, int& fd) {
    fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return found::file;
    if (errno == ENOENT) return found::missing;
    if (errno == ENXIO) return found::pipe_without_reader;
    if (errno == EWOULDBLOCK) {
        struct stat st;
        if (stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return found::leased;
        errno = EWOULDBLOCK;
    }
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

found after_missing(std::string& name, int, int&) {
    name = link_target(name);
    return found::missing;
}

int open_waiting(const std::string& name) {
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

file_times times_of(int fd) noexcept {
    file_times t;
    struct stat st;
    if (fstat(fd, &st) != 0) return t;
#ifdef __APPLE__
    const timespec &accessed = st.st_atimespec, &written = st.st_mtimespec;
#else
    const timespec &accessed = st.st_atim, &written = st.st_mtim;
#endif
    return {true, accessed.tv_sec, accessed.tv_nsec, written.tv_sec, written.tv_nsec};
}

void put_back_times(int fd, const file_times& t) noexcept {
    if (!t.known) return;
    timespec both[2] = {};
    both[0].tv_sec = static_cast<time_t>(t.accessed);
    both[0].tv_nsec = static_cast<long>(t.accessed_part);
    both[1].tv_sec = static_cast<time_t>(t.written);
    both[1].tv_nsec = static_cast<long>(t.written_part);
    (void)futimens(fd, both);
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

// In an append-only folder (chattr +a) no name can be removed: there the
// file is cut to nothing, which is all that a failed run can take back.
void unlock_and_remove(int fd, const std::string& name) noexcept {
    if (unlink(name.c_str()) != 0) (void)ftruncate(fd, 0);
    unlock_and_close(fd);
}

}  // namespace store_system
