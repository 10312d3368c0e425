// The final write of the answers over the old content of the answer file.
#pragma once

#include <string>

// Writing the answers failed; `err` is the errno value.
struct write_failed {
    int err;
};

// Replaces the content of the file open for writing at `fd`, which is at
// offset 0, with `text`.  On a regular file the space is reserved first where
// the file system can, so that a full disk fails before any old byte is
// overwritten, and the old tail is cut after the write.  Throws write_failed.
void store(int fd, const std::string& text);
