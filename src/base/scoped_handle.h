// One owning wrapper for every kind of Windows handle: each kind is a
// one-line alias naming its invalid value and its close function.
#pragma once

#include <windows.h>

#include <cstdint>
#include <utility>

namespace nbase {

// `InvalidBits` is the empty value as an integer (-1 for find handles).
template <typename T, auto Close, intptr_t InvalidBits = 0>
class UniqueAny {
  static T Invalid() { return (T)(InvalidBits); }

 public:
  UniqueAny() = default;
  explicit UniqueAny(T value) : value_(value) {}
  UniqueAny(const UniqueAny&) = delete;
  UniqueAny& operator=(const UniqueAny&) = delete;
  UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
  UniqueAny& operator=(UniqueAny&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueAny() { reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Invalid(); }
  T release() { return std::exchange(value_, Invalid()); }

  // Closing keeps the caller's last error: callers often read it after the
  // handle has gone out of scope.
  void reset(T value) {
    T old = std::exchange(value_, value);
    if (old != Invalid()) {
      DWORD lastError = ::GetLastError();
      Close(old);
      ::SetLastError(lastError);
    }
  }
  void reset() { reset(Invalid()); }
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Invalid();
};

using ScopedHandle = UniqueAny<HANDLE, &::CloseHandle>;  // null when empty
using ScopedRegKey = UniqueAny<HKEY, &::RegCloseKey>;
using ScopedGdiObject = UniqueAny<HGDIOBJ, &::DeleteObject>;
using ScopedDc = UniqueAny<HDC, &::DeleteDC>;
using ScopedIcon = UniqueAny<HICON, &::DestroyIcon>;
using ScopedFindHandle = UniqueAny<HANDLE, &::FindClose, -1>;
using ScopedLibrary = UniqueAny<HMODULE, &::FreeLibrary>;

// CreateFile answers INVALID_HANDLE_VALUE on failure, not null.
class ScopedFile {
 public:
  ScopedFile() = default;
  explicit ScopedFile(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  HANDLE get() const { return h_.get(); }
  explicit operator bool() const { return static_cast<bool>(h_); }
  void reset(HANDLE h = nullptr) { h_.reset(h == INVALID_HANDLE_VALUE ? nullptr : h); }

 private:
  ScopedHandle h_;
};

}  // namespace nbase
