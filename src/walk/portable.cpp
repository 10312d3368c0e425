// The walk in plain code over the compilers' generic vectors, for a target
// with no file of its own.

#include "portable.h"
#include "block.h"

// The cost model's weights: SSE2's (see sse2.cpp), measured there on the
// same plain lookups; never measured on a target that builds this file.
extern const kernel baseline_kernel = entry("portable",
                                   {{0, 0, 0, 357, 442, 1455, 8346},
                                    {{}, {}, {},
                                     {0, 521, 1122, 1694},
                                     {0, 690, 1821, 3150, 4406},
                                     {0, 891, 2229, 4985, 10317, 14500},
                                     {0, 923, 2937, 7545, 19799, 51426, 68962}},
                                    239, 235, {0, 0, 0, 157, 153, 510, 2824}, {0, 0, 0, 29, 64, 10, 0}});
