#include "telemetry/device_id.h"

#include <windows.h>
#include <objbase.h>

#include <cpuid.h>

#include "base/com.h"
#include "base/md5.h"
#include "base/number_text.h"
#include "base/scoped_handle.h"
#include "profile/profile.h"

namespace quill::telemetry {
namespace {

// The installer writes its narrow texts in the Chinese Simplified code page.
constexpr UINT kStoredIdCodePage = 936;

constexpr bool SameAsciiText(const char* narrow, const wchar_t* wide) {
  for (; *narrow || *wide; ++narrow, ++wide) {
    if (static_cast<unsigned char>(*narrow) != *wide) return false;
  }
  return true;
}
// The library reads the value the installer writes: the wide names here
// must stay the profile's narrow ones.
static_assert(SameAsciiText(kMakerKey, kDeviceIdKey) && SameAsciiText(kDeviceMarkValue, kDeviceIdValue),
              "the device identifier's registry value differs from the installer's device mark");

}  // namespace

std::string ReadStoredDeviceId() {
  // Read access is all a reader needs; asking for more would make a key the
  // user may only read look absent.
  nbase::ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kDeviceIdKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return {};
  // One spare character, so that a value stored without its terminator still
  // ends in a NUL here.
  wchar_t buffer[kMaxStoredDeviceIdLength + 2] = {};
  DWORD type = 0;
  DWORD size = (kMaxStoredDeviceIdLength + 1) * sizeof(wchar_t);
  if (::RegQueryValueExW(key.get(), kDeviceIdValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &size) != ERROR_SUCCESS)
    return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  size_t length = 0;
  while (length < size / sizeof(wchar_t) && buffer[length] != L'\0') ++length;
  if (length == 0 || length > kMaxStoredDeviceIdLength) return {};

  // An explicit code page instead of the C library's locale: the library
  // must not change the process locale of the program that loaded it.
  BOOL usedDefault = FALSE;
  int bytes = ::WideCharToMultiByte(kStoredIdCodePage, WC_NO_BEST_FIT_CHARS, buffer,
                                    static_cast<int>(length), nullptr, 0, nullptr, &usedDefault);
  if (bytes <= 0 || usedDefault) return {};
  std::string narrow(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(kStoredIdCodePage, WC_NO_BEST_FIT_CHARS, buffer, static_cast<int>(length),
                        &narrow[0], bytes, nullptr, nullptr);
  return narrow;
}

// The texts below are those of printf formats ("%08lX" and the like), made
// without printf: nothing else in the library needs the run-time's printf.
using nbase::DecimalText;
using nbase::HexText;

// "{%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}"
std::string GuidText() {
  // CoCreateGuid wants COM on the thread; only a start-up of our own is
  // balanced, so a host thread already in another apartment keeps its COM.
  nbase::ScopedComInit com(COINIT_APARTMENTTHREADED);
  GUID guid;
  if (FAILED(::CoCreateGuid(&guid))) return {};
  std::string text = "{" + HexText(guid.Data1, 8) + "-" + HexText(guid.Data2, 4) + "-" +
                     HexText(guid.Data3, 4, /*lowerCase=*/true) + "-";
  for (int i = 0; i < 8; ++i) {
    if (i == 2) text += '-';
    text += HexText(guid.Data4[i], 2);
  }
  return text + "}";
}

// "%08X%08X" of EDX and EAX of leaf 1, then of EDX and ECX of leaf 3.
std::string ProcessorText() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  std::string result = HexText(edx, 8) + HexText(eax, 8);
  __cpuid(3, eax, ebx, ecx, edx);
  return result + HexText(edx, 8) + HexText(ecx, 8);
}

// "%04d%02d%02d%02d%02d%02d.%03d"
std::string LocalTimeText() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return DecimalText(now.wYear, 4) + DecimalText(now.wMonth, 2) + DecimalText(now.wDay, 2) +
         DecimalText(now.wHour, 2) + DecimalText(now.wMinute, 2) + DecimalText(now.wSecond, 2) + "." +
         DecimalText(now.wMilliseconds, 3);
}

std::string DeriveDeviceId() {
  std::string timeText = LocalTimeText();
  std::string processorText = ProcessorText();
  return nbase::Md5Hex(GuidText() + processorText + timeText);
}

std::string GetDeviceId() {
  std::string stored = ReadStoredDeviceId();
  return stored.empty() ? DeriveDeviceId() : stored;
}

}  // namespace quill::telemetry
