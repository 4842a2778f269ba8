// The device identifier every statistics request carries: the one the
// installer stored for the current user, or a fresh one-off identifier.
#pragma once

#include <string>

namespace quill::telemetry {

// The registry value the installer stores the identifier in, under
// HKEY_CURRENT_USER.
inline constexpr wchar_t kDeviceIdKey[] = L"Software\\TRBKLN";
inline constexpr wchar_t kDeviceIdValue[] = L"mn";

// A stored value longer than this is not used.
constexpr size_t kMaxStoredDeviceIdLength = 259;

// The stored identifier converted to code page 936; empty when the value is
// missing, empty, not a string, too long or not representable in that code
// page. The process locale is never touched.
std::string ReadStoredDeviceId();

// A fresh identifier: the MD5 hex digest of the GUID text, the processor text
// and the local time text joined in that order. Never stored anywhere.
std::string DeriveDeviceId();

// The stored identifier when there is one, else a derived one.
std::string GetDeviceId();

// The pieces of the derivation, exposed for tests.
std::string GuidText();
std::string ProcessorText();
std::string LocalTimeText();

}  // namespace quill::telemetry
