// How many processors this process may run on, for work that is worth a
// thread beside the caller only when another processor is free.
#pragma once

namespace nbase {

// The processors of the process's affinity (what a job, `start /affinity`
// or the system's own limits leave it), at least 1.
int UsableProcessorCount();

// Work of the user-interface thread's first moments (its first frame, its
// set-up) goes to another thread beside it only where another processor
// can run it: on a single processor it would only take turns with the
// window's thread and the system's own processes.
constexpr int kProcessorsForWorkAhead = 2;

}  // namespace nbase
