// The rules behind the publisher check of the installed programs, as pure
// logic (no Windows headers, so it also builds natively): the pinned key list
// of the build, and how the system's trust verdict on a file becomes the
// reason the log gives. The check itself is publisher_check.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quill {

// The SHA-256 of a certificate's encoded SubjectPublicKeyInfo.
using KeyHash = std::array<uint8_t, 32>;

// Parses a list of key hashes: each 64 hexadecimal digits (either case),
// separated by commas, semicolons or white space; separators may repeat and
// surround the list. False, with `keys` empty, for anything else or for a
// list without any hash: an unreadable list pins nothing, so nothing passes.
bool ParsePublisherKeys(const std::string& text, std::vector<KeyHash>* keys);

// 64 lowercase hexadecimal digits.
std::string KeyHashText(const KeyHash& hash);

// What was found about one installed program.
enum class SignatureVerdict {
  kPublisher,       // a valid signature by one of the pinned keys
  kMissing,         // no file of that name
  kNotAFile,        // a folder (or other non-file) stands under that name
  kNoSignature,     // the file carries no Authenticode signature
  kBadDigest,       // the file was changed after it was signed
  kUntrustedChain,  // the signer's chain does not end at a root the system trusts, or is not valid
  kOtherSigner,     // valid, but signed with a key that is not pinned
  kNotVerified,     // the system could not judge the file (another error)
};

// The verdict for the result of WinVerifyTrust (an HRESULT as its bits) on
// an existing file: 0 is a valid signature whose signer still has to be
// compared with the pins (kPublisher is returned; the caller narrows it).
SignatureVerdict VerdictForTrustResult(uint32_t result);

// Whether the file may be registered, linked and started.
inline bool IsAccepted(SignatureVerdict verdict) { return verdict == SignatureVerdict::kPublisher; }

// The log's words for a verdict: "signed by the publisher", "missing",
// "not a file", "no signature", "bad digest (changed after signing)",
// "untrusted chain", "signed by another key", "not verified".
const char* VerdictText(SignatureVerdict verdict);

}  // namespace quill
