#include "base/md5.h"

#include <windows.h>
#include <wincrypt.h>

#include "base/scoped_handle.h"

namespace nbase {
namespace {

void ReleaseProvider(HCRYPTPROV provider) { ::CryptReleaseContext(provider, 0); }

using ScopedCryptProvider = nbase::UniqueAny<HCRYPTPROV, &ReleaseProvider>;
using ScopedCryptHash = nbase::UniqueAny<HCRYPTHASH, &::CryptDestroyHash>;

}  // namespace

std::string Md5Hex(const std::string& data) {
  ScopedCryptProvider provider;
  if (!::CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return {};
  ScopedCryptHash hash;
  if (!::CryptCreateHash(provider.get(), CALG_MD5, 0, 0, hash.put())) return {};
  // CryptHashData takes a DWORD length; hash very long input in pieces.
  const BYTE* bytes = reinterpret_cast<const BYTE*>(data.data());
  size_t left = data.size();
  while (left > 0) {
    DWORD piece = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
    if (!::CryptHashData(hash.get(), bytes, piece, 0)) return {};
    bytes += piece;
    left -= piece;
  }
  BYTE digest[16];
  DWORD size = sizeof digest;
  if (!::CryptGetHashParam(hash.get(), HP_HASHVAL, digest, &size, 0) || size != sizeof digest)
    return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (BYTE b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

}  // namespace nbase
