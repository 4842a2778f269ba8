// std::__throw_system_error for each of the shipped binaries, beside the
// other throw helpers of quiet_throw.cpp (see there). It is a file of its own
// because the C++ library defines it together with the error categories: a
// program that uses those (iostreams do) links the library's and must leave
// this one out.
#include <cstring>

namespace nbase {
[[noreturn]] void ThrowLibraryFailure(const char* what);
}  // namespace nbase

namespace std {

// With the text of the generic error category, as the library's has it.
void __throw_system_error(int code) { nbase::ThrowLibraryFailure(std::strerror(code)); }

}  // namespace std
