// COM ownership: a minimal ComPtr and a scope that balances COM start-up.
#pragma once

#include <objbase.h>

#include <utility>

namespace nbase {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) { if (p_) p_->AddRef(); }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T** Put() {
    Reset();
    return &p_;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  template <typename U>
  HRESULT As(ComPtr<U>* out) const {
    return p_ ? p_->QueryInterface(__uuidof(U), out->PutVoid()) : E_POINTER;
  }

 private:
  T* p_ = nullptr;
};

// Initialises COM for the calling thread for the life of the scope. A thread
// already initialised in another mode still works through the existing
// apartment, so only a successful call is balanced.
class ScopedComInit {
 public:
  explicit ScopedComInit(DWORD mode = COINIT_APARTMENTTHREADED)
      : hr_(::CoInitializeEx(nullptr, mode)) {}
  ScopedComInit(const ScopedComInit&) = delete;
  ScopedComInit& operator=(const ScopedComInit&) = delete;
  ~ScopedComInit() {
    if (SUCCEEDED(hr_)) ::CoUninitialize();
  }
  bool Succeeded() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT hr_;
};

}  // namespace nbase
