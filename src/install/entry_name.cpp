#include "install/entry_name.h"

namespace quill {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The end (one past the closing separator) of the first ".." step that lies
// between two separators, or npos.
size_t EndOfFirstParentStep(const std::wstring& name) {
  for (size_t i = 0; i + 3 < name.size(); ++i) {
    if (IsSeparator(name[i]) && name[i + 1] == L'.' && name[i + 2] == L'.' &&
        IsSeparator(name[i + 3]))
      return i + 4;
  }
  return std::wstring::npos;
}

}  // namespace

std::wstring CleanEntryName(const std::wstring& storedName) {
  std::wstring name = storedName;
  for (;;) {
    if (name.size() >= 2 && name[1] == L':') {
      name.erase(0, 2);
    } else if (!name.empty() && IsSeparator(name[0])) {
      name.erase(0, 1);
    } else {
      size_t end = EndOfFirstParentStep(name);
      if (end == std::wstring::npos) break;
      name.erase(0, end);
    }
  }
  return name;
}

bool IsSafeEntryName(const std::wstring& cleanedName) {
  if (cleanedName.empty() || cleanedName.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  while (start <= cleanedName.size()) {
    size_t end = start;
    while (end < cleanedName.size() && !IsSeparator(cleanedName[end])) ++end;
    bool onlyDotsAndSpaces = end > start;
    for (size_t i = start; i < end && onlyDotsAndSpaces; ++i)
      onlyDotsAndSpaces = cleanedName[i] == L'.' || cleanedName[i] == L' ';
    // An empty step (a doubled or trailing separator) is harmless.
    if (onlyDotsAndSpaces) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace quill
