// The device mark: a per-user random identifier kept in the registry and
// shared with the telemetry library.
#pragma once

#include <string>

namespace quill {

// MD5 (RFC 1321) of `data` as 32 lower-case hex digits; empty when the
// platform's provider is unavailable.
std::string Md5Hex(const std::string& data);

// Reads the mark (value kDeviceMarkValue under HKCU\kMakerKey). When it is
// missing or empty, makes a new one from a GUID, a time stamp and the tick
// count, stores it (a failed write is ignored) and returns it.
std::string LoadOrCreateDeviceMark();

}  // namespace quill
