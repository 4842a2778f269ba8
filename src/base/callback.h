// Closures and weak callbacks: a task bound to an object through its weak
// flag is dropped, never run, once the object is gone.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace nbase {

using Closure = std::function<void()>;

// The liveness token of one object. Tasks keep a weak reference to it; the
// owner invalidates it when it dies (or earlier, on purpose).
class WeakCallbackFlag {
 public:
  WeakCallbackFlag() : flag_(std::make_shared<bool>(true)) {}
  WeakCallbackFlag(const WeakCallbackFlag&) = delete;
  WeakCallbackFlag& operator=(const WeakCallbackFlag&) = delete;
  ~WeakCallbackFlag() { Invalidate(); }

  std::weak_ptr<bool> GetWeak() const { return flag_; }
  // Every task bound so far is dropped from now on; later bindings are live.
  void Invalidate() { flag_ = std::make_shared<bool>(true); }

  // Wraps `callable` so that it runs only while this flag is valid. The
  // wrapper takes the callable's arguments; when dropped it returns a
  // value-initialised result.
  template <typename F>
  auto Bind(F&& callable) const {
    std::weak_ptr<bool> weak = flag_;
    return [weak, f = std::forward<F>(callable)](auto&&... args) mutable {
      using R = decltype(f(std::forward<decltype(args)>(args)...));
      if (weak.expired()) {
        if constexpr (std::is_void_v<R>) return;
        else return R{};
      }
      return f(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<bool> flag_;
};

// Base class for objects that hand out weak callbacks. Liveness is checked
// on the thread that runs the task; destroy the object on the thread its
// tasks run on (for windows: the user-interface thread), or call
// InvalidateWeakCallbacks() first thing in the derived destructor.
class SupportWeakCallback {
 public:
  SupportWeakCallback() = default;
  SupportWeakCallback(const SupportWeakCallback&) = delete;
  SupportWeakCallback& operator=(const SupportWeakCallback&) = delete;
  virtual ~SupportWeakCallback() = default;

  template <typename F>
  auto ToWeakCallback(F&& callable) const {
    return weakFlag_.Bind(std::forward<F>(callable));
  }
  std::weak_ptr<bool> GetWeakFlag() const { return weakFlag_.GetWeak(); }
  void InvalidateWeakCallbacks() { weakFlag_.Invalidate(); }

 private:
  WeakCallbackFlag weakFlag_;
};

}  // namespace nbase
