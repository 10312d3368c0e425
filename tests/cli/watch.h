// What a test can see from outside of a program that runs: in /proc, which
// descriptors it holds, where it stands in its input, what it waits for.
// Each waits, through wait_until(), up to a minute for what it looks for,
// and gives up as soon as the process ends.  /proc is Linux's (host.h):
// elsewhere only running() sees anything, and only of a child.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

// Whether process `pid` is there and has not ended; a child that has ended
// but is not yet waited for has not run on.
bool running(pid_t pid);

// CPU time that process `pid` has used, in clock ticks; -1 once it has ended.
long cpu_ticks(pid_t pid);

// Waits until process `pid` has read all of `input`: its descriptor on it
// stands at the end, or it had one and has closed it.
bool read_all(pid_t pid, const std::filesystem::path& input);

// Waits until process `pid` has read all of `input` and then searched for
// another 0.3 s of CPU time, which a run's small trees take a hundredth of.
bool searching(pid_t pid, const std::filesystem::path& input);

// Waits until process `pid` has `path` open, as a run has its folder while
// it waits for the folder's lock.
bool has_open(pid_t pid, const std::filesystem::path& path);

// Waits until process `pid` has `file` open to write it.  Until it has
// started its program, the process is a copy of this one, whose descriptors
// are open for reading.
bool opens(pid_t pid, const std::filesystem::path& file);

// Waits for the child of process `pid` that runs `program`; -1 if none.  A
// tracer may fork other children of its own first.
pid_t child_running(pid_t pid, const std::filesystem::path& program);

// Waits until process `pid` is asleep in one of the system calls numbered
// `calls`, as the host's kernel numbers them (so not for an emulated program).
bool asleep_in(pid_t pid, const std::vector<long>& calls);

// Waits until process `pid` waits in flock(2) for the lock of `file`, which
// another holds: the kernel lists the waiter beside the holder.
bool waits_for_flock(pid_t pid, const std::filesystem::path& file);

// Waits until process `pid` holds the flock(2) lock of `file`.
bool holds_flock(pid_t pid, const std::filesystem::path& file);

// Waits until process `pid` is stopped.
bool stopped(pid_t pid);
