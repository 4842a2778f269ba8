// Time stamps and identifiers.
#pragma once

#include <cstdint>
#include <string>

namespace quill {

// Local time as "YYYY-MM-DD hh:mm:ss mmm" (milliseconds last).
std::string MakeTimeStamp();

// The same form for a time given in 100-ns units since 1970-01-01 UTC.
std::string FormatTimeStamp(int64_t unixTime100ns);

// A new GUID as "{XXXXXXXX-XXXX-xxxx-XXXX-XXXXXXXXXXXX}" (third group lower
// case); empty when none can be made.
std::string NewGuidText();

// One uniform draw from [1, 2) with 53 random bits, printed with "%f".
std::string RandomNumberText();

}  // namespace quill
