// One fuzz input: the bytes of a data set, run through the checker, the case
// loop and the straightforward walk.  Shared by the libFuzzer target and the
// test that replays the corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// False, with the reason in `why`, when the solver broke a promise on `data`:
// an accepted data set must give well-formed answers equal to plain()'s, and a
// rejected one an error with a line number inside the file, the same from the
// checker and the case loop, and read from memory or from a file in pieces.
// Data sets too costly to search are only checked.
bool fuzz_one(const std::uint8_t* data, std::size_t size, std::string& why);
