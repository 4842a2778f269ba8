// GetTickCount64 for every system the programs run on. A static import of
// GetTickCount64, which Windows XP lacks (the static thread library made one
// for its timed waits), would keep the programs from starting there;
// tick_count.cpp, linked as an object into each shipped file, answers any
// such import instead of kernel32 (see there).
#pragma once

#include <cstdint>

namespace nbase {

// The 64-bit count that follows `last` (an earlier answer, 0 at first) when
// the 32-bit GetTickCount now reads `now`: it wrapped when `now` is below the
// low half of `last`. Wraps come every 49.7 days; one is missed only when no
// call falls within a whole period.
uint64_t WidenTickCount(uint64_t last, uint32_t now);

// The system's GetTickCount64 where it has one, else GetTickCount widened
// across wraps. Any thread.
uint64_t TickCount64();

}  // namespace nbase
