/*
 * Turns skin text into numbers, colours and image descriptions by walking an index along the
 * string. ParseImageDescription takes text without an equals sign as a bare file name; otherwise
 * it splits the text with ParseAttributeList and passes rectangle values to ParseRect, which reads
 * its numbers through ParseInt. Bad syntax shows as a false return, which ParseImageDescription
 * turns into entries in problems while keeping the parts that did parse.
 */
#include "kit/image_description.h"

#include <cwchar>
#include <cwctype>

namespace ui {
namespace {

void SkipBlanks(const std::wstring& text, size_t* i) {
  while (*i < text.size() && std::iswspace(text[*i])) ++*i;
}

// Blanks are skipped on both sides, so after success the index rests on a separator, other text or
// the end. On failure the index may have moved, but value is untouched.
bool ParseInt(const std::wstring& text, size_t* i, int* value) {
  SkipBlanks(text, i);
  size_t start = *i;
  if (*i < text.size() && (text[*i] == L'-' || text[*i] == L'+')) ++*i;
  size_t digits = *i;
  long long v = 0;
  while (*i < text.size() && text[*i] >= L'0' && text[*i] <= L'9') {
    v = v * 10 + (text[*i] - L'0');
    // Testing after each digit keeps v at 10000000009 or less, so long digit runs cannot overflow;
    // 1000000000 itself still passes.
    if (v > 1000000000) return false;
    ++*i;
  }
  if (*i == digits) return false;
  *value = static_cast<int>(text[start] == L'-' ? -v : v);
  SkipBlanks(text, i);
  return true;
}

}  // namespace

bool ParseRect(const std::wstring& text, ImageRect* rect) {
  int v[4];
  size_t i = 0;
  for (int k = 0; k < 4; ++k) {
    if (!ParseInt(text, &i, &v[k])) return false;
    if (k < 3) {
      if (i >= text.size() || text[i] != L',') return false;
      ++i;
    }
  }
  // Rejects a fifth number or trailing text before rect is written, so a failed call leaves it
  // unchanged.
  if (i != text.size()) return false;
  *rect = ImageRect{v[0], v[1], v[2], v[3]};
  return true;
}

bool ParseColor(const std::wstring& text, unsigned int* argb) {
  std::wstring digits;
  if (text.size() > 1 && text[0] == L'#') digits = text.substr(1);
  else if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) digits = text.substr(2);
  else return false;
  if (digits.size() != 6 && digits.size() != 8) return false;
  unsigned int value = 0;
  for (wchar_t c : digits) {
    unsigned int d;
    if (c >= L'0' && c <= L'9') d = c - L'0';
    else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
    else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
    else return false;
    value = value * 16 + d;
  }
  // Six digits carry no alpha: #102030 gives 0x00102030 here and becomes 0xFF102030.
  if (digits.size() == 6) value |= 0xFF000000u;
  *argb = value;
  return true;
}

bool ParseAttributeList(const std::wstring& text,
                        std::vector<std::pair<std::wstring, std::wstring>>* pairs) {
  size_t i = 0;
  for (;;) {
    SkipBlanks(text, &i);
    if (i >= text.size()) return true;
    size_t nameStart = i;
    while (i < text.size() && text[i] != L'=' && !std::iswspace(text[i])) ++i;
    std::wstring name = text.substr(nameStart, i - nameStart);
    SkipBlanks(text, &i);
    if (name.empty() || i >= text.size() || text[i] != L'=') return false;
    ++i;
    SkipBlanks(text, &i);
    if (i >= text.size() || (text[i] != L'\'' && text[i] != L'"')) return false;
    wchar_t quote = text[i++];
    // Only the same kind of quote ends the value, so the other kind may stand inside it; there is
    // no escape.
    size_t end = text.find(quote, i);
    if (end == std::wstring::npos) return false;
    pairs->emplace_back(name, text.substr(i, end - i));
    i = end + 1;
  }
}

ImageDescription ParseImageDescription(const std::wstring& text, std::vector<std::wstring>* problems) {
  ImageDescription description;
  if (text.find(L'=') == std::wstring::npos) {
    size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first])) ++first;
    while (last > first && std::iswspace(text[last - 1])) --last;
    description.file = text.substr(first, last - first);
    return description;
  }
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  if (!ParseAttributeList(text, &pairs) && problems) {
    problems->push_back(L"broken image description: " + text);
  }
  // Pairs read before a syntax fault are still applied, and a repeated key overrides the earlier
  // one.
  for (const auto& [key, value] : pairs) {
    bool ok = true;
    if (key == L"file" || key == L"res") {
      description.file = value;
    } else if (key == L"dest") {
      ok = ParseRect(value, &description.dest);
      // A bad later dest also clears the flag set by an earlier good one.
      description.hasDest = ok;
    } else if (key == L"source") {
      ok = ParseRect(value, &description.source);
      description.hasSource = ok;
    } else if (key == L"fade") {
      size_t i = 0;
      int fade = 0;
      // The end check refuses text such as 128px, where ParseInt alone would succeed.
      ok = ParseInt(value, &i, &fade) && i == value.size() && fade >= 0 && fade <= 255;
      if (ok) description.fade = fade;
    } else {
      if (problems) problems->push_back(L"unknown image attribute '" + key + L"' in: " + text);
      continue;
    }
    if (!ok && problems) problems->push_back(L"bad value of image attribute '" + key + L"' in: " + text);
  }
  return description;
}

}  // namespace ui
