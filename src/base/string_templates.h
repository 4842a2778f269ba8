// Included ahead of every C++ file of the build (see the top CMakeLists.txt).
//
// In C++17 the C++ library's headers declare std::string and std::wstring
// extern templates: every member that is not inlined is called in the
// library's own instantiation, one archive member per class of about 33 KB,
// which a binary links whole as soon as it calls any one member. The mode
// the library provides for its checked builds (-1: no extern templates for
// basic_string only, every other declaration stays as it is) makes each file
// instantiate the members it uses, from the same headers, so that a binary
// holds only those. It changes where the code of these members lives, not
// what it does.
#ifndef NBASE_STRING_TEMPLATES_H_
#define NBASE_STRING_TEMPLATES_H_

#include <bits/c++config.h>

#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1

#endif  // NBASE_STRING_TEMPLATES_H_
