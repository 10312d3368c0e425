// What a long run shows on a terminal, and nowhere else: before the first
// long case one line with the case, its size and how long the rest of the
// run will take, then in its place the share of the labellings scored and
// the time left, redrawn four times a second at most, and at the end
// nothing: the line is erased, so that the terminal is left as it was.
// One thread and no timer: the case loop and the walk report as they go,
// and the clock is read only then.
#pragma once

#include <cstdint>
#include <cstdio>

struct progress {
    std::FILE* to = nullptr;  // the terminal; null: nothing is shown
    // Estimated seconds and labellings from the announced case on, and of
    // the cases before the one being solved.
    double total = 0, labellings = 0;
    double done = 0, scored = 0;
    double checked = 0;    // `done` when the clock was last read
    std::int32_t from = 0;  // the case announced, from 1; 0 while planning
    std::int32_t cases = 0;
    std::int32_t c = 0, n = 0;  // the case being solved and its vertices
    double started = 0, drawn = 0;
    int width = 0;  // the longest line drawn, for the erasing
};

// Whether `f` is a terminal.
bool on_terminal(std::FILE* f);

// The seconds a tree of n vertices is estimated to take on this machine.
double seconds(std::int32_t n);

// The labellings of a tree of n vertices, n!.
double labellings_of(std::int32_t n);

// Plans the display, given `each`, which calls its argument with the vertex
// count of every case in turn, and says whether there is anything to show:
// work estimated at a few seconds or more.
template <class Each>
bool plan(progress& p, std::int32_t cases, Each each) {
    if (!p.to) return false;
    // The first case that is long on its own is announced; a data set long
    // only through many short cases is announced at its first.
    std::int32_t c = 0, from = 0;
    each([&](std::int32_t n) {
        ++c;
        if (from == 0 && seconds(n) >= 0.5) from = c;
    });
    if (from == 0) from = 1;
    c = 0;
    each([&](std::int32_t n) {
        if (++c < from) return;
        p.total += seconds(n);
        p.labellings += labellings_of(n);
    });
    p.from = from;
    p.cases = cases;
    return p.total >= 2;
}

// Case c (from 1) of n vertices starts, and is done.
void case_starts(progress& p, std::int32_t c, std::int32_t n);
void case_ends(progress& p);
// The walk's report: `share` of the labellings of the current case scored.
void tick(void* p, double share);
// Erases what was drawn.
void erase(progress& p);
