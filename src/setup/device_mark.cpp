#include "setup/device_mark.h"

#include <windows.h>
#include <wincrypt.h>

#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "profile/profile.h"
#include "util/registry.h"
#include "util/stamp.h"

namespace quill {
namespace {

void ReleaseProvider(HCRYPTPROV provider) { ::CryptReleaseContext(provider, 0); }
using ScopedCryptProvider = nbase::UniqueAny<HCRYPTPROV, &ReleaseProvider>;
using ScopedCryptHash = nbase::UniqueAny<HCRYPTHASH, &::CryptDestroyHash>;

}  // namespace

std::string Md5Hex(const std::string& data) {
  ScopedCryptProvider provider;
  if (!::CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return {};
  ScopedCryptHash hash;
  if (!::CryptCreateHash(provider.get(), CALG_MD5, 0, 0, hash.put())) return {};
  // The mark's input is short; one call is enough.
  if (!::CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0))
    return {};
  BYTE digest[16];
  DWORD size = sizeof digest;
  if (!::CryptGetHashParam(hash.get(), HP_HASHVAL, digest, &size, 0) || size != sizeof digest) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (BYTE b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 0xF];
  }
  return text;
}

std::string LoadOrCreateDeviceMark() {
  std::string mark;
  ReadRegString(HKEY_CURRENT_USER, kMakerKey, kDeviceMarkValue, &mark);
  if (!mark.empty()) return mark;
  std::string seed = nbase::FormatString("%s%s%d", NewGuidText().c_str(), MakeTimeStamp().c_str(),
                                         static_cast<int>(::GetTickCount()));
  mark = Md5Hex(seed);
  // A failed write only means the next run makes another mark.
  WriteRegString(HKEY_CURRENT_USER, kMakerKey, kDeviceMarkValue, mark);
  return mark;
}

}  // namespace quill
