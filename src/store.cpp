// Writing the answers over the old content of the answer file, the same
// sequence on every system over the calls of store_system.h:
//
//   1. hold the signals that would stop the run, until the file is closed;
//      each wait below, which writes nothing, lets them through;
//   2. lock: the folder's lock, then open the file (made if need be), then
//      the file's own lock, through a second descriptor;
//   3. check the file-size limit;
//   4. reserve the space the answers need, or grow the file to their length;
//   5. write the answers from the start;
//   6. cut what is left of the old content past their end;
//   7. close the file, whose error may be the first news of a failed write;
//   8. give back: let the lock go, and remove a file this run made and could
//      not fill; a failed run puts back the stamps of a file it did not make.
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
// one, so nothing reserved over the old blocks holds, and so do blocks that
// the file shares with a copy (cp --reflink, on XFS).  There the answers are
// written past the old end first, into blocks of their own, and then cloned
// over the start of the file, which takes no data blocks; a failure before
// the clone cuts the file back to its old length, which frees those blocks.
// The clone needs the file open for reading too: where the run may not read
// it, the answers are written in place only when the free space holds a new
// block for every old one they go over.
//
// Every failure is a write_failed, thrown from the call that met it.

#include "store.h"
#include "store_system.h"

#include <algorithm>
#include <cerrno>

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

// Where writing over the old bytes takes new blocks: writes `text` past the
// old end of the file, `old` bytes long, at a block boundary, where it takes
// blocks of its own, so that a full disk shows there and the file is cut
// back with every old byte whole.  Then the start of the file is made to
// share those blocks, read through `reader`, which needs no data blocks, and
// the file is cut to the length of `text`.  A clone must span whole blocks
// unless it ends at the end of the file, so the copy is padded to a whole
// block first.  Growing the file rewrites its last block, the old end's,
// which btrfs then puts in one extent with the blocks written next to it:
// cutting back would free none of that extent while the last block is
// still in use, so a block is left out between them.
void clone_into_place(int fd, int reader, size64 old, const std::string& text, size64 block) {
    auto round_up = [block](size64 n) { return (n + block - 1) / block * block; };
    size64 size = text.size();
    size64 at = std::max(round_up(old) + block, round_up(size)), span = round_up(size);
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

// The free space that writing over `overlap` old bytes in place takes where
// each of their blocks is written anew: the blocks themselves, and room for
// the file system's own records of them.
size64 room_in_place(size64 overlap, size64 block) {
    size64 blocks = (overlap + block - 1) / block;
    return (blocks + blocks / 16) * block + (size64{1} << 20);
}

// Before the answers, `size` bytes, go over the old bytes in place where that
// takes new blocks, because the run may not read the file to clone it:
// unless the free space holds those blocks, the run fails with every old
// byte whole, saying why it did not clone.  The file, `old` bytes long, is
// cut back where it was grown or had space reserved past its end, and only
// there: XFS rewrites a shared last block even for a cut to its own length.
void check_room_in_place(int fd, size64 old, size64 size, size64 block) {
    bool room;
    try {
        room = free_space(fd) >= room_in_place(std::min(old, size), block);
    } catch (const write_failed&) {
        if (size > old) cut_back(fd, old);
        throw;
    }
    if (room) return;
    if (size > old) cut_back(fd, old);
    throw write_failed{EACCES, "the file may not be read, which a copy-on-write file system this full needs"};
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
    size64 block = overlap > 0 ? copy_on_write_block(fd, overlap) : 0;
    if (block) {
        int reader = open_reader(fd);
        if (reader >= 0) {
            clone_into_place(fd, reader, f.size, text, block);
            return;
        }
    }
    size64 head = size;  // the part of `text` still to write from offset 0
    if (size > 0 && !reserve_up_to(fd, f.size, first_hole(fd, overlap), size) && size > f.size) {
        grow(fd, f.size, text);
        head = f.size;
    }
    if (block) check_room_in_place(fd, f.size, size, block);
    write_all(fd, text.data(), head);
    // A cut to the file's own length changes no byte, but frees what a run
    // killed in its write reserved past the end (ext4 keeps that): it is
    // made all the same, and a file system that refuses it (a FUSE one did)
    // is no failure.
    if (f.size > size)
        set_length(fd, size);
    else
        cut_back(fd, size);
}

namespace {

// How many times the run tries again when a name it found taken turns out
// missing as it opens it: the name went away in between, and the next try
// creates it; or it is a link to a missing file, and the next try creates
// that.
constexpr int missing_tries = 40;

// How many times a run opens the answer file again when, once it holds the
// file's lock, the name no longer leads to the file it holds: each time a
// run that made the file failed and removed it meanwhile, or another program
// moved a new file into its place.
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
// the open wait, as a shell redirection would, and so does a file that
// another program holds a lease on, until it lets go; the stop signals then
// come through, as nothing has been written, so that the wait can be ended
// even where a named pipe has taken the leased file's place meanwhile.
answers_file open_answers(const std::string& path, held_signals& held, folder_lock& folder) {
    std::string name = path;
    for (int tries = 0;; ++tries) {
        int fd = create_new(name);
        if (fd >= 0) return {fd, true, name, stamp_of(fd)};
        found what = open_existing(name, fd);
        if (what == found::missing && tries < missing_tries) {
            what = after_missing(name, tries, fd);
            if (what == found::missing) continue;
        }
        folder.release();
        if (what == found::missing) throw write_failed{ENOENT};
        if (what == found::pipe_without_reader || what == found::leased) {
            signals_through wait(held);
            fd = open_waiting(name);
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
        bool regular = keeps_content(f.fd);
        if (!regular) held.drop();
        int lock_fd = lock_descriptor(f);
        lock_file(lock_fd, held);
        if (!still_named(f.fd, path)) {
            close_quietly(f.fd);
            close_quietly(lock_fd);
            // Past the bound the answers would go into a file that no name
            // leads to, lost while the run reported success: the run fails
            // instead, having written nothing, and may be started again.
            if (tries == reopen_tries) throw write_failed{EAGAIN};
            continue;
        }
        // Only where the folder's lock does not cover the file (the folder
        // cannot be locked, or a link led elsewhere) does a run that created
        // the file look again once it holds the file's lock, and take a
        // change for another run's answers, which a failure must not remove.
        // A second of the change time, or a run that cut the file back as it
        // failed, can mislead it.
        if (f.created && !folder.covers(f.name) && stamp_of(f.fd) != f.made) f.created = false;
        file_times before = regular ? times_of(f.fd) : file_times{};
        try {
            write_and_close(f.fd, text);
        } catch (const write_failed&) {
            // The lock's descriptor is still open when the close has failed.
            if (f.created) {
                unlock_and_remove(lock_fd, f.name);
            } else {
                put_back_times(lock_fd, before);
                unlock_and_close(lock_fd);
            }
            throw;
        }
        unlock_and_close(lock_fd);
        return;
    }
}
