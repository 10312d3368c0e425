// Replays every committed fuzz input through the fuzz harness, so that the
// corpus and the crashes once found stay checked by every build.

#include "fuzz_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TEST(FuzzCorpus, EveryInputKeepsThePromises) {
    int seen = 0;
    for (const auto& e : fs::directory_iterator(TREELABEL_CORPUS)) {
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        std::string data = s.str(), why;
        EXPECT_TRUE(fuzz_one(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), why))
            << e.path() << ": " << why;
        ++seen;
    }
    EXPECT_GT(seen, 0) << "no corpus in " << TREELABEL_CORPUS;
}
