// The device mark: a per-user random identifier kept in the registry and
// shared with the telemetry library.
#pragma once

#include <string>

namespace quill {

// Reads the mark (value kDeviceMarkValue under HKCU\kMakerKey). When it is
// missing or empty, makes a new one from a GUID, a time stamp and the tick
// count, stores it (a failed write is ignored) and returns it.
std::string LoadOrCreateDeviceMark();

}  // namespace quill
