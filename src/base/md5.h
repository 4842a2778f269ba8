// MD5 digests from the platform's CryptoAPI, in a file of its own so that
// only the binaries that hash link it.
#pragma once

#include <string>

namespace nbase {

// The MD5 digest (RFC 1321) of `data` as 32 lower-case hex digits, two per
// byte in digest order. Empty when the platform provider is unavailable.
std::string Md5Hex(const std::string& data);

}  // namespace nbase
