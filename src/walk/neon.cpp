// The walk in NEON code, the baseline of 64-bit ARM.

#include "neon.h"
#include "algorithm.h"

// The cost model's weights: SSSE3's (see ssse3.cpp), since a lookup is one
// 16-byte table lookup and an add per register as there.  Never measured on
// an ARM processor; timings under qemu follow no processor's, so they would
// not tell.
extern const entries baseline_entries = entry("neon",
                                   {{0, 0, 0, 151, 261, 908, 4939},
                                    {{}, {}, {},
                                     {0, 222, 413, 667},
                                     {0, 277, 692, 1843, 2519},
                                     {0, 385, 1041, 3617, 8535, 12415},
                                     {0, 512, 1779, 6388, 20746, 49288, 72619}},
                                    37, 21, {0, 0, 0, 18, 23, 11, 0}, {0, 0, 0, 42, 39, 59, 377},
                                    {0, 0, 0, 92, 84, 101, 40}});
