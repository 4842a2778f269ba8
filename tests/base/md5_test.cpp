// The one MD5 of the code base against the examples of RFC 1321. Built into
// the test programs of both deliverables that hash (the installer's and the
// telemetry library's), so each checks the MD5 it ships.
#include <gtest/gtest.h>

#include <string>

#include "base/md5.h"

namespace {

TEST(Md5, TheRfcExamples) {
  static constexpr struct {
    const char* input;
    const char* digest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kCases) EXPECT_EQ(nbase::Md5Hex(c.input), c.digest) << "\"" << c.input << "\"";
}

}  // namespace
