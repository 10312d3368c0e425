// The walk in NEON code, the baseline of 64-bit ARM.

#include "neon.h"
#include "block.h"

// The cost model's weights: SSSE3's (see ssse3.cpp), since a lookup is one
// 16-byte table lookup and an add per register as there.  Never measured on
// an ARM processor; timings under qemu follow no processor's, so they would
// not tell.
extern const kernel baseline_kernel = entry("neon",
                                   {{0, 0, 0, 146, 252, 881, 4862},
                                    {{}, {}, {},
                                     {0, 146, 416, 670},
                                     {0, 198, 656, 1727, 2564},
                                     {0, 306, 988, 3468, 8331, 12020},
                                     {0, 215, 1749, 6108, 19821, 47882, 71107}},
                                    47, 0, {0, 0, 0, 29, 3, 11, 26}, {0, 0, 0, 26, 66, 56, 215}});
