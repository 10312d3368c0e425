// The walk in plain code over the compilers' generic vectors, for a target
// with no file of its own.

#include "portable.h"
#include "algorithm.h"

// The cost model's weights: SSE2's (see sse2.cpp), measured there on the
// same plain lookups; never measured on a target that builds this file.
extern const entries baseline_entries = entry("portable",
                                   {{0, 0, 0, 385, 485, 1650, 9558},
                                    {{}, {}, {},
                                     {0, 626, 1221, 1894},
                                     {0, 825, 1860, 3665, 4938},
                                     {0, 1044, 2489, 5903, 12312, 16535},
                                     {0, 1310, 3535, 8966, 24066, 60732, 83333}},
                                    308, 60, {0, 0, 0, 45, 34, 190, 1403}, {0, 0, 0, 0, 24, 74, 365},
                                    {0, 0, 0, 457, 610, 769, 983}});
