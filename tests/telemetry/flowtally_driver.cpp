// Drives flowtally.dll through its real exports, as a program that links it
// would: run from a folder holding flowtally.dll (and usually a recording
// fetchcore.dll), it performs one scenario and prints its observations.
//
//   flowtally_driver events <hex appid> <hex node> <hex fathernode> <hex pos> <hex appver> ...
//       tongji (looked up by name, as the installer does) once per group of five
//   flowtally_driver macs      two objects: "a <hex mac>", "b <hex mac>", and the
//                              C locale before and after
//   flowtally_driver shared    GetInstance and tongji: "same 0|1", "mac <hex mac>"
//   flowtally_driver race      two threads send their first event at once
//   flowtally_driver copy      copy construction and assignment, then one event each
//   flowtally_driver preloaded <n>
//                              loads fetchcore.dll from its own folder first, as the
//                              installer does, sends events "e0".."e<n-1>" back to back
//                              and flushes the component at once: "handed <k>" (requests
//                              the component had before the flush), "drained 0|1"
// Every run ends with the line "ok". Texts are hex-encoded bytes ("-" is empty).
// Scenarios that call tongji end as a program should: the library reports on
// a thread of its own, so they flush fetchcore.dll before returning.
#include <windows.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "loader/http_api.h"
#include "telemetry/tj_helper.h"

namespace {

using TongjiFn = void (*)(const char*, const char*, const char*, const char*, const char*);

std::string FromHex(const char* hex) {
  std::string bytes;
  if (std::strcmp(hex, "-") == 0) return bytes;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    char pair[3] = {hex[i], hex[i + 1], 0};
    bytes += static_cast<char>(std::strtoul(pair, nullptr, 16));
  }
  return bytes;
}

std::string ToHex(const std::string& bytes) {
  std::string hex;
  char pair[3];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  return hex.empty() ? "-" : hex;
}

TongjiFn LookUpTongji() {
  return reinterpret_cast<TongjiFn>(GetProcAddress(GetModuleHandleW(L"flowtally.dll"), "tongji"));
}

// The component the library loaded beside itself, flushed. GetInstance first:
// it returns once the instance (and with it the loaded component) exists.
int FlushComponent(HMODULE component, unsigned timeoutMs) {
  auto flush = reinterpret_cast<HttpFlushFn>(GetProcAddress(component, HTTP_FLUSH_NAME));
  return flush ? flush(timeoutMs) : 0;
}

void FlushAtExit() {
  TjHelper::GetInstance();
  if (HMODULE component = GetModuleHandleW(L"fetchcore.dll")) FlushComponent(component, 20000);
}

int Events(int argc, char** argv) {
  TongjiFn tongji = LookUpTongji();
  if (!tongji) return 2;
  for (int i = 0; i + 5 <= argc; i += 5) {
    std::string f[5];
    for (int k = 0; k < 5; ++k) f[k] = FromHex(argv[i + k]);
    tongji(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str());
  }
  FlushAtExit();
  return 0;
}

// The "request" lines the stand-in component has logged so far.
int CountRequests(const std::wstring& logPath) {
  HANDLE file = CreateFileW(logPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  int count = 0;
  for (size_t at = text.find("request "); at != std::string::npos; at = text.find("\nrequest ", at + 1)) ++count;
  return count;
}

// `pauseMs` between the two halves lets the library's thread go idle and end.
int Preloaded(int count, int pauseMs) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  folder.resize(folder.find_last_of(L'\\') + 1);
  HMODULE component = LoadLibraryW((folder + L"fetchcore.dll").c_str());
  if (!component) return 2;
  TongjiFn tongji = LookUpTongji();
  for (int i = 0; i < count; ++i) {
    if (i == count / 2) Sleep(static_cast<DWORD>(pauseMs));
    tongji("qlmrkx", ("e" + std::to_string(i)).c_str(), "", "p", "1.0.0.1");
  }
  std::printf("handed %d\n", CountRequests(folder + L"requests.log"));
  std::printf("drained %d\n", FlushComponent(component, 20000));
  return 0;
}

int Macs() {
  std::printf("locale-before %s\n", std::setlocale(LC_ALL, ""));
  TjHelper a;
  TjHelper b;
  std::printf("a %s\nb %s\n", ToHex(a.getmac()).c_str(), ToHex(b.getmac()).c_str());
  std::printf("locale-after %s\n", std::setlocale(LC_ALL, nullptr));
  return 0;
}

int Shared() {
  TjHelper* first = TjHelper::GetInstance();
  LookUpTongji()("qlmrkx", "shared", "", "p", "1.0.0.1");
  TjHelper* second = TjHelper::GetInstance();
  FlushAtExit();
  std::printf("same %d\nmac %s\n", first && first == second ? 1 : 0,
              first ? ToHex(first->getmac()).c_str() : "-");
  return 0;
}

int Race() {
  TongjiFn tongji = LookUpTongji();
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  auto send = [&](const char* node) {
    ready.fetch_add(1);
    while (!go.load()) std::this_thread::yield();
    tongji("qlmrkx", node, "", "p", "1.0.0.1");
  };
  std::thread one(send, "race1");
  std::thread two(send, "race2");
  while (ready.load() < 2) std::this_thread::yield();
  go.store(true);
  one.join();
  two.join();
  FlushAtExit();
  return 0;
}

int Copy() {
  TjHelper a;
  TjHelper b(a);
  TjHelper c;
  c = a;
  std::printf("a %s\nb %s\nc %s\n", ToHex(a.getmac()).c_str(), ToHex(b.getmac()).c_str(),
              ToHex(c.getmac()).c_str());
  b.tjparam("qlmrkx", "copied", "", "p", "1.0.0.1");
  c.tjparam("qlmrkx", "assigned", "", "p", "1.0.0.1");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string scenario = argv[1];
  int rc = 2;
  if (scenario == "events") rc = Events(argc - 2, argv + 2);
  else if (scenario == "macs") rc = Macs();
  else if (scenario == "shared") rc = Shared();
  else if (scenario == "race") rc = Race();
  else if (scenario == "copy") rc = Copy();
  else if (scenario == "preloaded" && argc > 2) rc = Preloaded(std::atoi(argv[2]), argc > 3 ? std::atoi(argv[3]) : 0);
  if (rc == 0) std::printf("ok\n");
  std::fflush(stdout);
  return rc;
}
