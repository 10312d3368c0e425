// libFuzzer entry point: any broken promise is a crash the fuzzer keeps.

#include "fuzz_harness.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string why;
    if (!fuzz_one(data, size, why)) {
        std::fprintf(stderr, "fuzz_read: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
