// The walk in NEON code, the baseline of 64-bit ARM.

#include "neon.h"
#include "block.h"

// The cost model's weights: SSSE3's (see ssse3.cpp), since a lookup is one
// 16-byte table lookup and an add per register as there.  Never measured on
// an ARM processor; timings under qemu follow no processor's, so they would
// not tell.
extern const kernel baseline_kernel = entry("neon",
                                   {{0, 0, 0, 247, 318, 888, 4555},
                                    {{}, {}, {},
                                     {0, 130, 400, 596},
                                     {0, 199, 677, 1661, 2309},
                                     {0, 291, 1016, 3296, 7452, 11204},
                                     {0, 417, 1834, 5861, 18191, 46887, 66976}},
                                    29, 10, {0, 0, 0, 20, 11, 0, 73}, {0, 0, 0, 14, 56, 75, 99}});
