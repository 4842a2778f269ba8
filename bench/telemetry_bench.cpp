// bench_telemetry <flowtally.dll> <calls> <gap ms>
//
// Loads the telemetry library the way the installer does (by path, `tongji`
// looked up by name) and times each call as its caller sees it: the first
// one, which also builds the library's shared instance, and <calls> more
// with <gap ms> between them, as events come in a real run. Then waits up to
// 10 s for the queued reports to leave, so a run with the statistics host up
// also shows that they arrived.
//
// Prints "first_us=<n>", "calls_us=<n>,<n>,..." and "drained=<0|1>".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "loader/http_api.h"

namespace {

typedef void (*TongjiFn)(const char*, const char*, const char*, const char*, const char*);

double NowUs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1e6 / frequency.QuadPart;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_telemetry <flowtally.dll> <calls> <gap ms>\n");
    return 2;
  }
  const int calls = static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  const DWORD gap = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
  HMODULE library = ::LoadLibraryW(argv[1]);
  if (!library) {
    std::fprintf(stderr, "cannot load the library: %lu\n", ::GetLastError());
    return 2;
  }
  auto tongji = reinterpret_cast<TongjiFn>(::GetProcAddress(library, "tongji"));
  if (!tongji) return 2;

  // The installer's own arguments for its first event.
  double start = NowUs();
  tongji("qlmrkx", "inst", "", "1001", "1.25.3.11");
  std::printf("first_us=%.0f\n", NowUs() - start);

  std::vector<double> times;
  for (int i = 0; i < calls; ++i) {
    ::Sleep(gap);
    start = NowUs();
    tongji("qlmrkx", i % 2 ? "succeed" : "install", "install", "1001", "1.25.3.11");
    times.push_back(NowUs() - start);
  }
  std::printf("calls_us=");
  for (size_t i = 0; i < times.size(); ++i) std::printf(i ? ",%.0f" : "%.0f", times[i]);
  std::printf("\n");

  int drained = 0;
  if (HMODULE component = ::GetModuleHandleW(L"fetchcore.dll")) {
    if (auto flush = reinterpret_cast<HttpFlushFn>(::GetProcAddress(component, HTTP_FLUSH_NAME)))
      drained = flush(10000);
  }
  std::printf("drained=%d\n", drained);
  std::fflush(stdout);
  return 0;
}
