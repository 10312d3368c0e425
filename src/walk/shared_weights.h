// The cost model's weights (see `weights` in walk.h) that two kinds of code
// share, as `build/bench/weights` measured them on this project's machine
// (AMD EPYC, Zen 5): SSSE3's, which NEON takes too, since a lookup there is
// one 16-byte table lookup and an add per register as in SSSE3; and SSE2's,
// which the generic code takes, since it compiles to the same plain
// lookups.  Neither NEON's nor the generic code's were measured on a
// processor that runs them: timings under qemu follow no processor's.
#pragma once

#include "walk.h"

namespace {

constexpr weights ssse3_weights = {{0, 0, 0, 151, 261, 908, 4939},
    {{}, {}, {},
    {0, 222, 413, 667},
    {0, 277, 692, 1843, 2519},
    {0, 385, 1041, 3617, 8535, 12415},
    {0, 512, 1779, 6388, 20746, 49288, 72619}},
    37, 21, {0, 0, 0, 18, 23, 11, 0}, {0, 0, 0, 42, 39, 59, 377},
    {0, 0, 0, 92, 84, 101, 40}};

constexpr weights sse2_weights = {{0, 0, 0, 385, 485, 1650, 9558},
    {{}, {}, {},
    {0, 626, 1221, 1894},
    {0, 825, 1860, 3665, 4938},
    {0, 1044, 2489, 5903, 12312, 16535},
    {0, 1310, 3535, 8966, 24066, 60732, 83333}},
    308, 60, {0, 0, 0, 45, 34, 190, 1403}, {0, 0, 0, 0, 24, 74, 365},
    {0, 0, 0, 457, 610, 769, 983}};

}  // namespace
