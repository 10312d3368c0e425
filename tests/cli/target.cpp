#include "target.h"

#include "line_ends.h"

#include <sstream>

namespace fs = std::filesystem;

// The command that runs a program built for another processor, as words
// separated by single blanks; empty for a native build.
#ifndef TREELABEL_EMULATOR
#define TREELABEL_EMULATOR ""
#endif

fs::path program_path() { return TREELABEL_BIN; }

std::vector<std::string> emulator() {
    std::vector<std::string> words;
    std::istringstream in(TREELABEL_EMULATOR);
    for (std::string w; std::getline(in, w, ' ');)
        if (!w.empty()) words.push_back(w);
    return words;
}

bool emulated() { return TREELABEL_EMULATOR[0] != '\0'; }

std::string lines(const std::string& text) { return windows ? replace_line_ends(text, "\n", "\r\n") : text; }

std::string messages(const std::string& err) {
    if (!windows) return err;
    std::string lf = replace_line_ends(err, "\r\n", "\n");
    if (replace_line_ends(lf, "\n", "\r\n") != err) return "a line of stderr without CR LF: " + err;
    return lf;
}

const std::string is_a_directory = windows ? "Permission denied" : "Is a directory";

std::string as_named(const fs::path& dir) {
    std::string real = fs::canonical(dir).string();
    if (!windows) return real;
    for (char& ch : real)
        if (ch == '/') ch = '\\';
    return "Z:" + real;  // wine's drive for the host's root
}
