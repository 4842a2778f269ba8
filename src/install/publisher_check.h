// Whether an installed program is the maker's: a valid Authenticode
// signature, as the system judges it, by a signer whose public key is one of
// the pinned keys of the build (QUILL_PUBLISHER_KEYS). A name in the
// certificate proves nothing: anyone can make a certificate with any name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "install/publisher_rules.h"

namespace quill {

struct PublisherCheck {
  SignatureVerdict verdict = SignatureVerdict::kNotVerified;
  // WinVerifyTrust's answer; 0 also when it was not asked (missing, folder).
  uint32_t trustResult = 0;
  // The signer's key hash (lowercase hex) and name, when a valid signature
  // named one.
  std::string signerKey;
  std::string signerName;
};

// Judges the file at `path` (absolute). The file is opened once, without
// sharing it for writing, and the signature is judged on that handle, so
// what is judged is what stands at the path while the check runs.
PublisherCheck CheckPublisher(const std::wstring& path, const std::vector<KeyHash>& pinned);

// The pinned keys of the build; empty (nothing passes) if the list could not
// be read.
const std::vector<KeyHash>& BuiltInPublisherKeys();

// Checks the program and the uninstaller in `installDir` (ends with a
// backslash) against the built-in keys and logs each verdict. True when both
// are the maker's.
bool InstalledProgramsArePublishers(const std::wstring& installDir);

}  // namespace quill
