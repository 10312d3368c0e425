// Writing the answers over the old content of the answer file.  The file is
// never emptied first and never replaced by another: the space the answers
// need is reserved inside it, so that a full disk shows before any old byte is
// overwritten, then the answers go in from the start, then what is left of
// the old content past their end is cut off.

#include "store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Reserves the first `size` bytes of the regular file `fd` without changing
// its size or content; false where the file system or the system cannot.
bool reserve(int fd, std::size_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
    switch (errno) {
    case EOPNOTSUPP:
    case ENOSYS:
    case ENODEV:
    case ESPIPE:
    case EINVAL:
        return false;
    }
    throw write_failed{errno};  // ENOSPC above all: the old content is still whole
#else
    (void)fd;
    (void)size;
    return false;
#endif
}

}  // namespace

void store(int fd, const std::string& text) {
    struct stat st;
    if (fstat(fd, &st) != 0) throw write_failed{errno};
    bool regular = S_ISREG(st.st_mode);
    if (regular && !text.empty()) reserve(fd, text.size());

    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t put = write(fd, p, left);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw write_failed{errno};
        }
        if (put == 0) throw write_failed{EIO};
        p += put;
        left -= static_cast<std::size_t>(put);
    }
    if (regular && ftruncate(fd, static_cast<off_t>(text.size())) != 0) throw write_failed{errno};
}
