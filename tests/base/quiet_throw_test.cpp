// The C++ library's throw helpers as the shipped files link them
// (base/quiet_throw.cpp): every failure the library reports still leaves as
// an exception that the DLLs' catch-all handlers take, with the library's
// text, and the allocation and cast failures keep their standard types.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

template <typename Expected, typename Fn>
std::string CaughtText(Fn&& fn) {
  try {
    fn();
  } catch (const Expected& e) {
    return e.what() ? e.what() : "";
  } catch (...) {
    return "<other type>";
  }
  return "<nothing thrown>";
}

TEST(QuietThrow, LibraryFailuresLeaveAsExceptionsWithTheirText) {
  static constexpr struct {
    const char* name;
    void (*fail)();
    const char* text;
  } kCases[] = {
      {"logic", [] { std::__throw_logic_error("logic"); }, "logic"},
      {"domain", [] { std::__throw_domain_error("domain"); }, "domain"},
      {"invalid argument", [] { std::__throw_invalid_argument("argument"); }, "argument"},
      {"length", [] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); }, "vector::reserve"},
      {"out of range", [] { std::__throw_out_of_range("range"); }, "range"},
      {"out of range, formatted", [] { (void)std::string("ab").at(5); },
       "basic_string::at: __n (which is 5) >= this->size() (which is 2)"},
      {"runtime", [] { std::__throw_runtime_error("runtime"); }, "runtime"},
      {"range", [] { std::__throw_range_error("range"); }, "range"},
      {"overflow", [] { std::__throw_overflow_error("overflow"); }, "overflow"},
      {"underflow", [] { std::__throw_underflow_error("underflow"); }, "underflow"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaughtText<std::exception>(c.fail), c.text);
  }
}

TEST(QuietThrow, AllocationAndCastFailuresKeepTheirTypes) {
  EXPECT_EQ(CaughtText<std::bad_alloc>([] { std::__throw_bad_alloc(); }), std::bad_alloc().what());
  EXPECT_EQ(CaughtText<std::bad_array_new_length>([] { std::__throw_bad_array_new_length(); }),
            std::bad_array_new_length().what());
  EXPECT_EQ(CaughtText<std::bad_cast>([] { std::__throw_bad_cast(); }), std::bad_cast().what());
  EXPECT_EQ(CaughtText<std::bad_typeid>([] { std::__throw_bad_typeid(); }), std::bad_typeid().what());
  EXPECT_EQ(CaughtText<std::bad_exception>([] { std::__throw_bad_exception(); }), std::bad_exception().what());
}

}  // namespace
