#include "util/command_line.h"

#include "base/string_util.h"

namespace quill {

std::vector<std::wstring> SplitString(const std::wstring& text, const std::wstring& delimiter) {
  std::vector<std::wstring> pieces;
  if (delimiter.empty() || text.find(delimiter) == std::wstring::npos) {
    pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  for (size_t hit; (hit = text.find(delimiter, start)) != std::wstring::npos;
       start = hit + delimiter.size())
    pieces.push_back(text.substr(start, hit - start));
  if (start < text.size()) pieces.push_back(text.substr(start));
  return pieces;
}

std::wstring CommandLineField(const std::wstring& text, size_t n) {
  std::wstring lowered = text;
  nbase::AsciiLower(lowered);
  std::vector<std::wstring> pieces = SplitString(lowered, L"_");
  return pieces.size() > n ? pieces[n] : std::wstring(L"empty");
}

}  // namespace quill
