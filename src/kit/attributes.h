// Parsing helpers for skin attribute values. Internal to the toolkit.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

// Whether skin lengths are 100 % units to scale (the default) or device
// pixels (a skin with scaled="false"). Set by the skin parser while it works.
bool ScaleSkinLengths();
void SetScaleSkinLengths(bool scale);

bool ParseBoolValue(const std::wstring& value, bool* result);
// A length of a skin: scaled unless the skin says otherwise.
bool ParseLength(const std::wstring& value, int* result);
// "l,t,r,b" lengths.
bool ParseLengthRect(const std::wstring& value, RECT* result);
// "w,h" lengths.
bool ParseLengthSize(const std::wstring& value, SIZE* result);
bool ParseDouble(const std::wstring& value, double* result);

}  // namespace ui
