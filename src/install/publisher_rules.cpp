#include "install/publisher_rules.h"

namespace quill {
namespace {

// The system's numbers, spelled out here so that this file needs no Windows
// headers.
constexpr uint32_t kTrustNoSignature = 0x800B0100;         // TRUST_E_NOSIGNATURE
constexpr uint32_t kTrustSubjectFormUnknown = 0x800B0003;  // TRUST_E_SUBJECT_FORM_UNKNOWN: not a signable file
constexpr uint32_t kTrustBadDigest = 0x80096010;           // TRUST_E_BAD_DIGEST
constexpr uint32_t kTrustCertSignature = 0x80096004;       // TRUST_E_CERT_SIGNATURE
constexpr uint32_t kTrustExplicitDistrust = 0x800B0111;    // TRUST_E_EXPLICIT_DISTRUST
constexpr uint32_t kTrustNoSignerCert = 0x80096002;        // TRUST_E_NO_SIGNER_CERT
constexpr uint32_t kTrustCounterSigner = 0x80096003;       // TRUST_E_COUNTER_SIGNER
constexpr uint32_t kTrustTimeStamp = 0x80096005;           // TRUST_E_TIME_STAMP
constexpr uint32_t kTrustBasicConstraints = 0x80096019;    // TRUST_E_BASIC_CONSTRAINTS
constexpr uint32_t kTrustFinancialCriteria = 0x8009601E;   // TRUST_E_FINANCIAL_CRITERIA
// CERT_E_EXPIRED (0x800B0101) up to CERT_E_WRONG_USAGE (0x800B0110): every
// certificate and chain error of the trust provider.
constexpr uint32_t kCertErrorFirst = 0x800B0101;
constexpr uint32_t kCertErrorLast = 0x800B0110;

bool IsSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParsePublisherKeys(const std::string& text, std::vector<KeyHash>* keys) {
  keys->clear();
  std::vector<KeyHash> found;
  size_t i = 0;
  while (i < text.size()) {
    if (IsSeparator(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    if (end - i != 64) return false;
    KeyHash hash{};
    for (size_t k = 0; k < 32; ++k) {
      int high = HexValue(text[i + 2 * k]), low = HexValue(text[i + 2 * k + 1]);
      if (high < 0 || low < 0) return false;
      hash[k] = static_cast<uint8_t>(high << 4 | low);
    }
    found.push_back(hash);
    i = end;
  }
  if (found.empty()) return false;
  *keys = std::move(found);
  return true;
}

std::string KeyHashText(const KeyHash& hash) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : hash) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

SignatureVerdict VerdictForTrustResult(uint32_t result) {
  if (result == 0) return SignatureVerdict::kPublisher;
  switch (result) {
    case kTrustNoSignature:
    case kTrustSubjectFormUnknown:
      return SignatureVerdict::kNoSignature;
    case kTrustBadDigest:
      return SignatureVerdict::kBadDigest;
    case kTrustCertSignature:
    case kTrustExplicitDistrust:
    case kTrustNoSignerCert:
    case kTrustCounterSigner:
    case kTrustTimeStamp:
    case kTrustBasicConstraints:
    case kTrustFinancialCriteria:
      return SignatureVerdict::kUntrustedChain;
    default:
      break;
  }
  if (result >= kCertErrorFirst && result <= kCertErrorLast) return SignatureVerdict::kUntrustedChain;
  return SignatureVerdict::kNotVerified;
}

const char* VerdictText(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::kPublisher: return "signed by the publisher";
    case SignatureVerdict::kMissing: return "missing";
    case SignatureVerdict::kNotAFile: return "not a file";
    case SignatureVerdict::kNoSignature: return "no signature";
    case SignatureVerdict::kBadDigest: return "bad digest (changed after signing)";
    case SignatureVerdict::kUntrustedChain: return "untrusted chain";
    case SignatureVerdict::kOtherSigner: return "signed by another key";
    case SignatureVerdict::kNotVerified: return "not verified";
  }
  return "not verified";
}

}  // namespace quill
