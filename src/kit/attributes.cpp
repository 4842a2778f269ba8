#include "kit/attributes.h"

#include <cwchar>

#include "base/number_text.h"
#include "kit/control.h"
#include "kit/dpi.h"
#include "kit/image_description.h"

namespace ui {
namespace {
bool scaleSkinLengths = true;

int Scale(int length) { return scaleSkinLengths ? DpiManager::ScaleInt(length) : length; }
}  // namespace

bool ScaleSkinLengths() { return scaleSkinLengths; }
void SetScaleSkinLengths(bool scale) { scaleSkinLengths = scale; }

bool ParseBoolValue(const std::wstring& value, bool* result) {
  if (value == L"true" || value == L"1") *result = true;
  else if (value == L"false" || value == L"0") *result = false;
  else return false;
  return true;
}

bool ParseLength(const std::wstring& value, int* result) {
  if (value.empty()) return false;
  wchar_t* end = nullptr;
  long v = std::wcstol(value.c_str(), &end, 10);
  if (!end || *end != L'\0' || v < -100000 || v > 100000) return false;
  *result = Scale(static_cast<int>(v));
  return true;
}

bool ParseLengthRect(const std::wstring& value, RECT* result) {
  ImageRect r;
  if (!ParseRect(value, &r)) return false;
  *result = RECT{Scale(r.left), Scale(r.top), Scale(r.right), Scale(r.bottom)};
  return true;
}

bool ParseLengthSize(const std::wstring& value, SIZE* result) {
  size_t comma = value.find(L',');
  if (comma == std::wstring::npos) return false;
  int cx, cy;
  if (!ParseLength(value.substr(0, comma), &cx) || !ParseLength(value.substr(comma + 1), &cy)) return false;
  *result = SIZE{cx, cy};
  return true;
}

bool ParseDouble(const std::wstring& value, double* result) {
  if (value.empty()) return false;
  const wchar_t* end = nullptr;
  double v = nbase::TextToDouble(value.c_str(), &end);
  if (*end != L'\0') return false;
  *result = v;
  return true;
}

bool ParseHorAlign(const std::wstring& value, HorAlign* result) {
  if (value == L"left") *result = HorAlign::kLeft;
  else if (value == L"center") *result = HorAlign::kCenter;
  else if (value == L"right") *result = HorAlign::kRight;
  else return false;
  return true;
}

bool ParseVerAlign(const std::wstring& value, VerAlign* result) {
  if (value == L"top") *result = VerAlign::kTop;
  else if (value == L"center") *result = VerAlign::kCenter;
  else if (value == L"bottom") *result = VerAlign::kBottom;
  else return false;
  return true;
}

}  // namespace ui
