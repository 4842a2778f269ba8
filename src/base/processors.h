// How many processors this process may run on, for work that is worth a
// thread beside the caller only when another processor is free.
#pragma once

namespace nbase {

// The processors of the process's affinity (what a job, `start /affinity`
// or the system's own limits leave it), at least 1.
int UsableProcessorCount();

// Work of the user-interface thread's first moments (its first frame, its
// set-up) goes beside it only on a machine with at least this many: with
// fewer, the system's own processes (the window system's, the system
// server's) need the other processor for every call the window's thread
// makes, and work beside it made the window appear later, not sooner.
constexpr int kProcessorsForWorkAhead = 4;

}  // namespace nbase
