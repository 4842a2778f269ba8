#include "install/publisher_check.h"

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>


#include "base/scoped_handle.h"
#include "base/string_util.h"
#include "base/system_folder.h"
#include "base/system_function.h"
#include "install/install_log.h"
#include "install/install_paths.h"
#include "profile/profile.h"
#include "util/text.h"

namespace quill {
namespace {

constexpr wchar_t kUninstallerName[] = L"uninst.exe";

// wintrust.dll and crypt32.dll are not among the libraries that every
// supported system loads from its own folder only: imported statically, the
// loader of this elevated program would take copies planted beside it (often
// in a download folder). They are bound at run time from the system folder.
// wintrust.dll is held only while programs are judged: with the libraries it
// brings (under Wine about 0.6 MB with imagehlp and dbghelp) it goes again
// before the closing steps and the end page. crypt32.dll serves the HTTP
// component's TLS as well and stays.
class TrustFunctions {
 public:
  TrustFunctions() : wintrust_(nbase::LoadSystemLibrary(L"wintrust.dll")) {
    if (!wintrust_) return;
    verify = Bind<decltype(&::WinVerifyTrust)>("WinVerifyTrust");
    providerData = Bind<decltype(&::WTHelperProvDataFromStateData)>("WTHelperProvDataFromStateData");
    signer = Bind<decltype(&::WTHelperGetProvSignerFromChain)>("WTHelperGetProvSignerFromChain");
  }

  bool complete() const { return verify && providerData && signer && encode && name; }

  decltype(&::WinVerifyTrust) verify = nullptr;
  decltype(&::WTHelperProvDataFromStateData) providerData = nullptr;
  decltype(&::WTHelperGetProvSignerFromChain) signer = nullptr;
  decltype(&::CryptEncodeObjectEx) encode =
      nbase::GetSystemFunction<decltype(&::CryptEncodeObjectEx)>(L"crypt32.dll", "CryptEncodeObjectEx");
  decltype(&::CertGetNameStringW) name =
      nbase::GetSystemFunction<decltype(&::CertGetNameStringW)>(L"crypt32.dll", "CertGetNameStringW");

 private:
  template <typename Fn>
  Fn Bind(const char* exportName) const {
    return reinterpret_cast<Fn>(::GetProcAddress(wintrust_.get(), exportName));
  }

  nbase::ScopedLibrary wintrust_;
};

void ReleaseProvider(HCRYPTPROV provider) { ::CryptReleaseContext(provider, 0); }
using ScopedCryptProvider = nbase::UniqueAny<HCRYPTPROV, &ReleaseProvider>;
using ScopedCryptHash = nbase::UniqueAny<HCRYPTHASH, &::CryptDestroyHash>;

// SHA-256 of the certificate's SubjectPublicKeyInfo as DER, the form
// `openssl pkey -pubin -outform der` writes. False when it cannot be made.
bool PublicKeyHash(const TrustFunctions& trust, PCCERT_CONTEXT certificate, KeyHash* hash) {
  BYTE* encoded = nullptr;
  DWORD encodedSize = 0;
  if (!trust.encode(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &certificate->pCertInfo->SubjectPublicKeyInfo,
                             CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &encodedSize))
    return false;
  bool ok = false;
  ScopedCryptProvider provider;
  if (::CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    ScopedCryptHash digest;
    DWORD size = static_cast<DWORD>(hash->size());
    ok = ::CryptCreateHash(provider.get(), CALG_SHA_256, 0, 0, digest.put()) &&
         ::CryptHashData(digest.get(), encoded, encodedSize, 0) &&
         ::CryptGetHashParam(digest.get(), HP_HASHVAL, hash->data(), &size, 0) && size == hash->size();
  }
  ::LocalFree(encoded);
  return ok;
}

std::string SignerName(const TrustFunctions& trust, PCCERT_CONTEXT certificate) {
  wchar_t name[256] = {};
  trust.name(certificate, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 256);
  return WideToUtf8(name);
}

// Asks the system about the signature of the open file and, when it is
// valid, reads the signer's key from the same verification.
void Verify(HANDLE file, const std::wstring& path, const std::vector<KeyHash>& pinned, PublisherCheck* check) {
  const TrustFunctions trust;
  WINTRUST_FILE_INFO fileInfo = {};
  fileInfo.cbStruct = sizeof fileInfo;
  fileInfo.pcwszFilePath = path.c_str();
  fileInfo.hFile = file;

  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // No revocation check and no network at all for the chain: an offline
  // installation must never wait on a revocation list or an issuer download
  // that cannot come. The chain is still built and judged from what the
  // system holds, and the pin below is what names the maker; a revoked key
  // is taken out of QUILL_PUBLISHER_KEYS with the next build.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;

  if (!trust.complete()) {
    check->verdict = SignatureVerdict::kNotVerified;  // the system lacks the calls: nothing is taken on trust
    return;
  }
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG result = trust.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  check->trustResult = static_cast<uint32_t>(result);
  check->verdict = VerdictForTrustResult(check->trustResult);
  if (check->verdict == SignatureVerdict::kPublisher) {
    check->verdict = SignatureVerdict::kNotVerified;  // until the signer's key is read
    CRYPT_PROVIDER_DATA* provider = trust.providerData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? trust.signer(provider, 0, FALSE, 0) : nullptr;
    if (signer && signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert) {
      PCCERT_CONTEXT certificate = signer->pasCertChain[0].pCert;
      KeyHash hash{};
      if (PublicKeyHash(trust, certificate, &hash)) {
        check->signerKey = KeyHashText(hash);
        check->signerName = SignerName(trust, certificate);
        bool isPinned = false;
        for (const KeyHash& key : pinned) isPinned |= key == hash;
        check->verdict = isPinned ? SignatureVerdict::kPublisher : SignatureVerdict::kOtherSigner;
      }
    }
  }
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  trust.verify(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
}

std::string CheckText(const PublisherCheck& check) {
  std::string text = VerdictText(check.verdict);
  switch (check.verdict) {
    case SignatureVerdict::kOtherSigner:
      text += " \"" + check.signerName + "\", key sha256 " + check.signerKey;
      break;
    case SignatureVerdict::kNoSignature:
    case SignatureVerdict::kBadDigest:
    case SignatureVerdict::kUntrustedChain:
    case SignatureVerdict::kNotVerified: {
      char code[16];
      nbase::FormatInto(code, sizeof code, "0x%08X", static_cast<unsigned>(check.trustResult));
      text += std::string(" (") + code + ")";
      break;
    }
    case SignatureVerdict::kPublisher:
    case SignatureVerdict::kMissing:
    case SignatureVerdict::kNotAFile:
      break;
  }
  return text;
}

}  // namespace

PublisherCheck CheckPublisher(const std::wstring& path, const std::vector<KeyHash>& pinned) {
  PublisherCheck check;
  const std::wstring apiPath = ToFileApiPath(path);
  // Backup semantics open a folder too, so that one is told apart from a
  // missing file; a file is kept from being written while it is judged.
  nbase::ScopedHandle file(::CreateFileW(apiPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    DWORD error = ::GetLastError();
    bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    check.verdict = missing ? SignatureVerdict::kMissing : SignatureVerdict::kNotVerified;
    return check;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(file.get(), &info)) return check;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    check.verdict = SignatureVerdict::kNotAFile;
    return check;
  }
  Verify(file.get(), apiPath, pinned, &check);
  return check;
}

const std::vector<KeyHash>& BuiltInPublisherKeys() {
  static const std::vector<KeyHash>* keys = [] {
    auto* parsed = new std::vector<KeyHash>;
    ParsePublisherKeys(kPublisherKeys, parsed);
    return parsed;
  }();
  return *keys;
}

bool InstalledProgramsArePublishers(const std::wstring& installDir) {
  InstallLog& log = TheInstallLog();
  // One load of wintrust.dll for both checks; it goes with the last of them.
  const nbase::ScopedLibrary wintrust(nbase::LoadSystemLibrary(L"wintrust.dll"));
  bool all = true;
  for (const wchar_t* name : {kAppExeName, kUninstallerName}) {
    PublisherCheck check = CheckPublisher(installDir + name, BuiltInPublisherKeys());
    log.Write("publisher: %s: %s", WideToUtf8(installDir + name).c_str(), CheckText(check).c_str());
    all &= IsAccepted(check.verdict);
  }
  if (!all) log.Write("publisher: refused: not signed by %s", kPublisher);
  return all;
}

}  // namespace quill
