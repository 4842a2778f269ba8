// Comparison of file names and paths as the file system compares them.
#pragma once

#include <cstddef>

namespace nbase {

// Whether the first `length` characters of `a` and `b` are equal compared
// ordinally, ignoring case. CompareStringOrdinal is bound at run time;
// before Vista there is no such call, and both sides are upper-cased
// through the invariant locale instead, the nearest the older systems offer.
bool SameIgnoringCase(const wchar_t* a, const wchar_t* b, size_t length);

}  // namespace nbase
