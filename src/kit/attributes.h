// Parsing helpers for skin attribute values. Internal to the toolkit.
#pragma once

#include <windows.h>

#include <string>

namespace ui {

enum class HorAlign;
enum class VerAlign;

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
// "left", "center", "right" and "top", "center", "bottom": for a control
// in its cell as for text in its control.
bool ParseHorAlign(const std::wstring& value, HorAlign* result);
bool ParseVerAlign(const std::wstring& value, VerAlign* result);

}  // namespace ui
