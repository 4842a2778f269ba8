// Without std::wstring, for the same reason as module_path.h.
#include "base/path_compare.h"

#include <windows.h>

#include <vector>

#include "base/system_function.h"

namespace nbase {

bool SameIgnoringCase(const wchar_t* a, const wchar_t* b, size_t length) {
  if (length == 0) return true;
  if (length > 0x7FFFFFFF) return false;
  const int count = static_cast<int>(length);
  using CompareOrdinalFn = int(WINAPI*)(LPCWCH, int, LPCWCH, int, BOOL);
  if (auto compare = GetSystemFunction<CompareOrdinalFn>(L"kernel32.dll", "CompareStringOrdinal"))
    return compare(a, count, b, count, TRUE) == CSTR_EQUAL;
  std::vector<wchar_t> upperA(length), upperB(length);
  return ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, a, count, upperA.data(), count) == count &&
         ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, b, count, upperB.data(), count) == count &&
         upperA == upperB;
}

}  // namespace nbase
