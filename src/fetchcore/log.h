// The component's optional activity log: off until a caller names a file.
#pragma once

#include "base/string_util.h"

namespace fetchcore {

// Appends to the file at `path` (code page 936, like every path the callers
// pass); null or "" turns logging off. False when the file cannot be opened.
bool SetLogFile(const char* path);

// Writes one time-stamped line when logging is on. Never log a full URL:
// use UrlForLog.
void Log(const char* format, ...) NBASE_PRINTF_FORMAT(1, 2);

}  // namespace fetchcore
