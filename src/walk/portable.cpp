// The walk in plain code over the compilers' generic vectors, for a target
// with no file of its own.

#include "portable.h"
#include "block.h"

// The cost model's weights: SSE2's (see sse2.cpp), measured there on the
// same plain lookups; never measured on a target that builds this file.
extern const kernel baseline_kernel = entry("portable",
                                   {{0, 0, 0, 386, 484, 1664, 9662},
                                    {{}, {}, {},
                                     {0, 615, 1214, 1905},
                                     {0, 816, 1838, 3635, 5038},
                                     {0, 1020, 2460, 5901, 12203, 16440},
                                     {0, 1105, 3364, 8844, 23151, 59471, 81814}},
                                    247, 100, {0, 0, 0, 36, 38, 195, 1433}, {0, 0, 0, 10, 23, 43, 124}});
