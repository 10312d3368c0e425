// Temporary files for the tests, the same on every system.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <process.h>

#include <filesystem>
#endif

// A new temporary file holding `data`, open for reading and writing at its
// start, and removed once it is closed; null if it cannot be made.
inline std::FILE* temporary(const std::string& data) {
#ifdef _WIN32
    // The C runtime's tmpfile() makes its file in the root of the drive,
    // which a user may not write to.  "D" removes the file on its close.
    static int made = 0;
    auto path = std::filesystem::temp_directory_path() /
                ("treelabel-" + std::to_string(_getpid()) + "-" + std::to_string(made++) + ".tmp");
    std::FILE* f = std::fopen(path.string().c_str(), "w+bD");
#else
    std::FILE* f = std::tmpfile();
#endif
    if (!f) return nullptr;
    if (std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fflush(f) != 0) {
        std::fclose(f);
        return nullptr;
    }
    std::rewind(f);
    return f;
}
