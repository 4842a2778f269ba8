// Time from the start of the process to its first painted frame, for the
// first-frame benchmark: printed as "first_frame_us <microseconds>".
#pragma once

#include <windows.h>

#include <cstdio>

namespace kit_test {

inline void ReportFirstFrame() {
  ::GdiFlush();
  FILETIME created, exited, kernel, user, now;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return;
  ::GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  char line[64];
  int n = std::snprintf(line, sizeof line, "first_frame_us %llu\n", (ticks(now) - ticks(created)) / 10);
  DWORD written = 0;
  // GUI programs have no C stream set up for output; the handle is the one
  // the starting shell gave.
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

}  // namespace kit_test
