// The program that the end-to-end tests run: where it is, what starts it,
// and what differs when it is the Windows build, run by wine
// (TREELABEL_TARGET_WINDOWS).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The program under test is the Windows build.
#ifdef TREELABEL_TARGET_WINDOWS
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// The built program.
std::filesystem::path program_path();

// The words of the emulator that runs the program, if any: qemu for a build
// for another processor, wine for the Windows build.
std::vector<std::string> emulator();
bool emulated();

// Answer lines as the program writes them: with the platform's line end.
std::string lines(const std::string& text);

// What the program wrote on stderr, with LF line ends, as the tables spell
// it; for Windows, which ends every line with CR LF, a line that does not is
// said to be wrong.
std::string messages(const std::string& err);

// What the system says when a folder stands where a file is expected.
extern const std::string is_a_directory;

// The folder the program works in, as the program names it.
std::string as_named(const std::filesystem::path& dir);
