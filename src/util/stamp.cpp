// rand_s is declared only on request, before the C library's headers.
#define _CRT_RAND_S

#include "util/stamp.h"

#include <windows.h>
#include <objbase.h>

#include <cstdlib>
#include <ctime>
#include <exception>
#include <random>

#include "base/string_util.h"

namespace quill {
namespace {

constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;  // 1601 to 1970

}  // namespace

std::string FormatTimeStamp(int64_t unixTime100ns) {
  __time64_t seconds = unixTime100ns / 10000000;
  int millis = static_cast<int>((unixTime100ns / 10000) % 1000);
  struct tm local = {};
  if (_localtime64_s(&local, &seconds) != 0) return {};
  char text[64];
  nbase::FormatInto(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d %03d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return text;
}

std::string MakeTimeStamp() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  int64_t ticks = (static_cast<int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return FormatTimeStamp(ticks - kUnixEpochIn100ns);
}

std::string NewGuidText() {
  // Balance only our own initialisation: a thread already in another
  // apartment mode answers RPC_E_CHANGED_MODE and must stay initialised.
  HRESULT init = ::CoInitialize(nullptr);
  GUID guid;
  HRESULT made = ::CoCreateGuid(&guid);
  if (SUCCEEDED(init)) ::CoUninitialize();
  if (FAILED(made)) return {};
  char text[64];
  nbase::FormatInto(text, sizeof text, "{%08X-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                    static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                    guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                    guid.Data4[6], guid.Data4[7]);
  return text;
}

std::string RandomNumberText() {
  // The seed comes from rand_s (the system's RtlGenRandom), which is one of
  // the sources std::random_device picks from here; the library's
  // random_device would also link its whole std::string instantiation.
  // random_device throws when its source fails, which ends the installer (it
  // catches no exception); so does this.
  unsigned int seed;
  if (rand_s(&seed) != 0) std::terminate();
  std::mt19937 generator(seed);
  double value = std::generate_canonical<double, 53>(generator) + 1.0;
  char text[32];
  nbase::FormatInto(text, sizeof text, "%f", value);
  return text;
}

}  // namespace quill
