#include "fetchcore/log.h"

#include <windows.h>

#include <cstdarg>
#include <mutex>

#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "fetchcore/session.h"

namespace fetchcore {
namespace {

struct LogState {
  std::mutex lock;
  nbase::ScopedFile file;
};

// Never destroyed: threads of the component may still log while the process
// ends, after static destructors would have run.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

}  // namespace

bool SetLogFile(const char* path) {
  LogState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.file.reset();
  if (!path || !*path) return true;
  std::wstring wide = NarrowPathToWide(path);
  if (wide.empty()) return false;
  state.file.reset(CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(state.file);
}

void Log(const char* format, ...) {
  LogState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!state.file) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char line[1024];
  int n = nbase::FormatInto(line, sizeof line, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%lu] ", now.wYear,
                            now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds,
                            static_cast<unsigned long>(GetCurrentThreadId()));
  va_list args;
  va_start(args, format);
  int m = nbase::FormatInto(line + n, sizeof line - n - 2, format, args);
  va_end(args);
  size_t length = n + (m < 0 ? 0 : (m < static_cast<int>(sizeof line - n - 2) ? m : sizeof line - n - 3));
  line[length++] = '\r';
  line[length++] = '\n';
  DWORD written = 0;
  // A log that cannot be written must not disturb a transfer.
  WriteFile(state.file.get(), line, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace fetchcore
