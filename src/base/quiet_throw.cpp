// The C++ library's throw helpers, for each of the shipped binaries (linked
// into them as an object, ahead of the C++ library, so that the library's own
// are never pulled in).
//
// The library's helpers throw std::logic_error, std::runtime_error,
// std::system_error and their kin, whose messages are held in the library's
// older reference-counted string: linking any one of them brings that whole
// string class, the error categories and the rest of the family, about 60 KB
// of each binary. No code of ours tells these types apart: the DLLs' exports
// and the telemetry thread catch every exception alike (catch (...)) and drop
// the call or the event. The helpers here therefore throw one small type for
// that whole family, with the text the library's would carry; an exception
// is still thrown at the same places and caught by the same handlers. The
// allocation and cast failures keep their own standard types, which cost
// nothing extra.
//
// The installer catches no exception and is built without them (see the
// top-level CMakeLists.txt): its copy of this file, built the same way, ends
// the process where the library would throw, as an uncaught exception did
// through std::terminate (quiet_terminate.cpp), and so does its operator
// new when the memory is gone, since the library's would throw. Code of the
// installer that has another way when memory or a thread cannot be had asks
// without throwing (new (std::nothrow), nbase::JoinableThread).
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

namespace __gnu_cxx {
// The C++ library's own formatter for its messages (%s, %zu and %% only),
// which its std::__throw_out_of_range_fmt uses as well.
int __snprintf_lite(char* buffer, std::size_t size, const char* format, va_list args);
}  // namespace __gnu_cxx

#if __cpp_exceptions

namespace {

// A failure the C++ library reports by a logic_error, runtime_error or
// system_error (a length or a position out of range, a lock or a thread that
// cannot be had).
class LibraryFailure final : public std::exception {
 public:
  explicit LibraryFailure(const char* what) {
    std::strncpy(what_, what, sizeof what_ - 1);
    what_[sizeof what_ - 1] = '\0';
  }
  LibraryFailure(const char* format, va_list args) {
    __gnu_cxx::__snprintf_lite(what_, sizeof what_, format, args);
  }
  const char* what() const noexcept override { return what_; }

 private:
  char what_[256];
};

}  // namespace

#define QUILL_THROW(exception) throw exception

namespace nbase {

// Also for std::__throw_system_error (quiet_system_error.cpp).
[[noreturn]] void ThrowLibraryFailure(const char* what) { throw LibraryFailure(what ? what : "std::exception"); }

}  // namespace nbase

#else  // the installer

#define QUILL_THROW(exception) std::abort()

namespace nbase {

[[noreturn]] void ThrowLibraryFailure(const char*) { std::abort(); }

}  // namespace nbase

// No new-handler is ever set, so an allocation that fails has no second try.
void* operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  std::abort();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The library's forms ask the throwing ones inside a try block; these must
// answer null instead.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size ? size : 1); }

#endif

namespace {

[[noreturn]] void Fail(const char* what) { nbase::ThrowLibraryFailure(what); }

}  // namespace

namespace std {

void __throw_bad_exception() { QUILL_THROW(bad_exception()); }
void __throw_bad_alloc() { QUILL_THROW(bad_alloc()); }
void __throw_bad_array_new_length() { QUILL_THROW(bad_array_new_length()); }
void __throw_bad_cast() { QUILL_THROW(bad_cast()); }
void __throw_bad_typeid() { QUILL_THROW(bad_typeid()); }

void __throw_logic_error(const char* what) { Fail(what); }
void __throw_domain_error(const char* what) { Fail(what); }
void __throw_invalid_argument(const char* what) { Fail(what); }
void __throw_length_error(const char* what) { Fail(what); }
void __throw_out_of_range(const char* what) { Fail(what); }
void __throw_out_of_range_fmt(const char* format, ...) {
#if __cpp_exceptions
  va_list args;
  va_start(args, format);
  LibraryFailure failure(format, args);
  va_end(args);
  throw failure;
#else
  std::abort();
#endif
}
void __throw_runtime_error(const char* what) { Fail(what); }
void __throw_range_error(const char* what) { Fail(what); }
void __throw_overflow_error(const char* what) { Fail(what); }
void __throw_underflow_error(const char* what) { Fail(what); }

}  // namespace std
