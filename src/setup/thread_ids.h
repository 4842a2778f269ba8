// The numbers of the installer's two named threads in the thread registry,
// for every front end: 0, the process's initial thread with the
// user-interface loop, and 1, the worker that runs the set-up ahead and the
// install task.
#pragma once

namespace quill {

inline constexpr int kUiThreadId = 0;
inline constexpr int kMiscThreadId = 1;

}  // namespace quill
