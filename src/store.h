// The final write of the answers over the old content of the answer file.
#pragma once

#include <cstdint>
#include <string>

// Writing the answers failed; `err` is the errno value, and `note`, where
// the system's reason alone would mislead, what the run found.  The final
// write's one way of telling a failure, from its system calls up.
struct write_failed {
    int err;
    const char* note = nullptr;
};

// Where a Windows run locks the answer file: one byte far past any file's
// end, since a Windows lock keeps readers out of the bytes it covers.
constexpr std::uint64_t lock_byte = 0x7fffffffffffffff;

// Makes `text` the whole content of the file named `path`, creating it if
// need be, with every old byte kept until the space for `text` is sure.
// Takes the file's lock first, so that two runs at once write one after the
// other, and holds back the signals that stop a run until the file is
// closed.  A file that this call created is removed again when `text` cannot
// be written whole, so that a failed run leaves nothing that looks like an
// answer file.  Where other programs keep moving new files into the place
// of the one it opened, it gives up with EAGAIN, having written nothing.
// Throws write_failed.
void write_answers(const std::string& path, const std::string& text);

// Replaces the content of the file open for writing at `fd`, which is at
// offset 0, with `text`.  On a regular file the space is reserved first, so
// that a full disk or a file-size limit fails before any old byte is
// overwritten, and the old tail is cut after the write.  Throws write_failed.
void replace_content(int fd, const std::string& text);
