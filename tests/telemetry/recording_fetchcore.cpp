// A stand-in for fetchcore.dll that records instead of sending: each
// http_init call appends the line "init", each create_content_request call
// the line "request <url>", to requests.log beside this DLL. Requests are
// recorded at once, so a flush waits only for the added waiters, as the
// real component does before its own queue: RunFlushWaiters, called by the
// http_flush of recording_flush.cpp or standin_download.cpp.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "loader/http_api.h"
#include "telemetry/recording_flush.h"

namespace {

std::mutex gLogLock;
std::mutex gWaiterLock;
std::vector<HttpFlushWaiter> gWaiters;

std::wstring LogPath() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LogPath), &self);
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH * 4);
  std::wstring text(path, n);
  return text.substr(0, text.find_last_of(L'\\') + 1) + L"requests.log";
}

void Append(const std::string& line) {
  std::lock_guard<std::mutex> hold(gLogLock);
  HANDLE file = CreateFileW(LogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" __declspec(dllexport) int http_init() {
  Append("init");
  return 0;
}

// Answers at once, as a quick server would, so the caller's callback runs.
extern "C" __declspec(dllexport) int create_content_request(const char* url, HttpRequestCallback done,
                                                            void* context, int reserved) {
  Append(std::string("request ") + (url ? url : "(null)"));
  if (done) done(context, 200);
  return 0;
}

// Runs the task at once, as a component whose sender has nothing before it
// would run it next, so the requests it makes are recorded in order. With
// QUILL_STANDIN_REFUSES_TASKS set it refuses, as a full queue would.
extern "C" __declspec(dllexport) int http_queue_task(HttpQueuedTask task, void* context) {
  if (!task || GetEnvironmentVariableW(L"QUILL_STANDIN_REFUSES_TASKS", nullptr, 0) > 0) return -1;
  task(context);
  return 0;
}

extern "C" __declspec(dllexport) int http_add_flush_waiter(HttpFlushWaiter waiter) {
  std::lock_guard<std::mutex> hold(gWaiterLock);
  if (waiter) gWaiters.push_back(waiter);
  return 0;
}

int RunFlushWaiters(unsigned timeoutMs) {
  std::vector<HttpFlushWaiter> waiters;
  {
    std::lock_guard<std::mutex> hold(gWaiterLock);
    waiters = gWaiters;
  }
  int drained = 1;
  for (HttpFlushWaiter waiter : waiters) drained &= waiter(timeoutMs);
  return drained;
}
