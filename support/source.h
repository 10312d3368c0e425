// A data set for the reader, from memory or from a file in small reads.
#pragma once

#include "reader.h"
#include "temporary.h"
#include "test_hooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

// A data set to read: with `chunk` 0 from memory, otherwise from a file in
// reads of `chunk` bytes.  Chunks this small cut every token, and the white
// space before it, somewhere.
struct source {
    std::FILE* f = nullptr;
    input in;
    source(const std::string& data, std::size_t chunk) {
        if (chunk == 0) {
            in = from_text(data);
        } else {
            f = temporary(data);
            EXPECT_NE(f, nullptr);
            in = from_file(f, chunk);
        }
    }
    ~source() {
        if (f) std::fclose(f);
    }
    std::string name() const { return in.file ? "chunks of " + std::to_string(in.chunk) : "memory"; }
};

constexpr std::size_t chunks[] = {0, 1, 2, 3, 7};
