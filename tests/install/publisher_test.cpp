// The publisher check: the pinned key list and the verdict table as pure
// rules, then the real check (WinVerifyTrust and the signer's key) on the
// build's signed demo program and on files made from it.
#include "install/publisher_check.h"

#include <gtest/gtest.h>

#include <windows.h>

#include "profile/profile.h"
#include "test_support.h"
#include "util/text.h"

namespace quill {
namespace {

// Keys are compared as text with what KeyHashText returns, which is lower case, so this constant
// has to stay lower case too.
constexpr char kKeyA[] = "84addf1e7726725ded819592d7a80e992ee56ec6222e5fa098ddcad3a0df3243";
// Differs from zero only in its last byte, which makes the byte order visible. It also serves
// below as a well-formed pin that does not match the demo program's signer.
constexpr char kKeyB[] = "0000000000000000000000000000000000000000000000000000000000000001";

// Commas, semicolons, spaces, tabs and newlines all separate keys, and empty items between them
// are skipped. A list without a single key fails, and one malformed item rejects the whole list:
// the last row starts with a good key and still yields none.
TEST(PublisherKeys, ParsesTheListOfTheBuild) {
  static constexpr struct {
    const char* text;
    bool ok;
    size_t count;
  } kCases[] = {
      {"84addf1e7726725ded819592d7a80e992ee56ec6222e5fa098ddcad3a0df3243", true, 1},
      {"84ADDF1E7726725DED819592D7A80E992EE56EC6222E5FA098DDCAD3A0DF3243", true, 1},
      {"84addf1e7726725ded819592d7a80e992ee56ec6222e5fa098ddcad3a0df3243,"
       "0000000000000000000000000000000000000000000000000000000000000001", true, 2},
      {" ;84addf1e7726725ded819592d7a80e992ee56ec6222e5fa098ddcad3a0df3243 ,\t"
       "0000000000000000000000000000000000000000000000000000000000000001;\n", true, 2},
      {"", false, 0},
      {" , ; ", false, 0},
      {"84addf1e7726725ded819592d7a80e992ee56ec6222e5fa098ddcad3a0df324", false, 0},     // 63 digits
      {"84addf1e7726725ded819592d7a80e992ee56ec6222e5fa098ddcad3a0df32430", false, 0},   // 65 digits
      {"84addf1e7726725ded819592d7a80e992ee56ec6222e5fa098ddcad3a0df324g", false, 0},    // not hex
      {"84:ad:df:1e:77:26:72:5d:ed:81:95:92:d7:a8:0e:99:2e:e5:6e:c6:22:2e:5f:a0:98:dd:ca:d3:a0:df:32:43", false, 0},
      {"84addf1e7726725ded819592d7a80e992ee56ec6222e5fa098ddcad3a0df3243,Brindlewick", false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // Starts with three entries so that leftovers show: a one-key row would end at 4 if the parser
    // appended, and a rejected row has to end at 0, not 3.
    std::vector<KeyHash> keys(3);
    EXPECT_EQ(ParsePublisherKeys(c.text, &keys), c.ok);
    EXPECT_EQ(keys.size(), c.count);
  }
  std::vector<KeyHash> keys;
  // An assertion rather than an expectation, because the lines below index both entries.
  ASSERT_TRUE(ParsePublisherKeys(std::string(kKeyA) + "," + kKeyB, &keys));
  EXPECT_EQ(KeyHashText(keys[0]), kKeyA);
  EXPECT_EQ(KeyHashText(keys[1]), kKeyB);
  // The 64 digits fill 32 bytes in reading order, so the final "01" lands at index 31. The round
  // trip through text could not show this if parsing and printing both reversed the bytes.
  EXPECT_EQ(keys[1][31], 1);
}

// Codes without a meaning of their own, such as 0x00000001, fall to kNotVerified, so an unfamiliar
// answer is never accepted. Of the verdicts in the table, only kPublisher passes IsAccepted.
TEST(PublisherVerdict, TheSystemsAnswerBecomesTheReasonLogged) {
  static constexpr struct {
    uint32_t result;
    SignatureVerdict verdict;
    const char* text;
  } kCases[] = {
      {0, SignatureVerdict::kPublisher, "signed by the publisher"},  // narrowed by the pin afterwards
      {0x800B0100, SignatureVerdict::kNoSignature, "no signature"},
      {0x800B0003, SignatureVerdict::kNoSignature, "no signature"},  // not a file that can carry one
      {0x80096010, SignatureVerdict::kBadDigest, "bad digest (changed after signing)"},
      {0x800B0109, SignatureVerdict::kUntrustedChain, "untrusted chain"},  // root not trusted
      {0x800B010A, SignatureVerdict::kUntrustedChain, "untrusted chain"},  // chain cannot be built
      {0x800B0101, SignatureVerdict::kUntrustedChain, "untrusted chain"},  // expired
      {0x800B010C, SignatureVerdict::kUntrustedChain, "untrusted chain"},  // revoked
      {0x800B0110, SignatureVerdict::kUntrustedChain, "untrusted chain"},  // wrong usage
      {0x800B0111, SignatureVerdict::kUntrustedChain, "untrusted chain"},  // explicitly distrusted
      {0x80096004, SignatureVerdict::kUntrustedChain, "untrusted chain"},  // a certificate's signature is bad
      {0x800B0004, SignatureVerdict::kNotVerified, "not verified"},      // subject not trusted
      {0x80004005, SignatureVerdict::kNotVerified, "not verified"},
      {0x00000001, SignatureVerdict::kNotVerified, "not verified"},
  };
  for (const auto& c : kCases) {
    // The trace prints the code in decimal: 0x800B0100 appears as 2148204800.
    SCOPED_TRACE(c.result);
    EXPECT_EQ(VerdictForTrustResult(c.result), c.verdict);
    EXPECT_STREQ(VerdictText(c.verdict), c.text);
    EXPECT_EQ(IsAccepted(c.verdict), c.verdict == SignatureVerdict::kPublisher);
  }
  // No code in the table leads to these three; CheckPublisher reports them from the signer's key
  // or from what it finds at the path.
  EXPECT_STREQ(VerdictText(SignatureVerdict::kOtherSigner), "signed by another key");
  EXPECT_STREQ(VerdictText(SignatureVerdict::kMissing), "missing");
  EXPECT_STREQ(VerdictText(SignatureVerdict::kNotAFile), "not a file");
}

std::string Bytes(const std::wstring& path) { return quill_test::ReadFileBytes(path); }

// Returns void because ASSERT_NE needs that; a failure there leaves only this helper, not the
// calling test. The file is opened without sharing, so the handle must be closed before the check
// can read the file.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

TEST(PublisherCheck, JudgesRealFiles) {
  const std::wstring signedProgram = quill_test::HostPathFromEnv("QUILL_SIGNED_PROGRAM");
  const std::string signedBytes = Bytes(signedProgram);
  // Guarantees that offset 2048, changed below, lies inside the data.
  ASSERT_GT(signedBytes.size(), 4096u);
  std::vector<KeyHash> pinned;
  ASSERT_TRUE(ParsePublisherKeys(kPublisherKeys, &pinned));
  std::vector<KeyHash> otherPins;
  ASSERT_TRUE(ParsePublisherKeys(kKeyB, &otherPins));

  const std::wstring folder = quill_test::MakeTempFolder(L"publisher");
  const std::wstring changed = folder + L"changed.exe";
  std::string flipped = signedBytes;
  // Flips a single bit and keeps the length, so the signature is still present and the verdict is
  // kBadDigest, not kNoSignature.
  flipped[2048] ^= 1;  // inside the first section, which the signature covers
  WriteBytes(changed, flipped);
  const std::wstring unsignedCopy = folder + L"unsigned.exe";
  ASSERT_TRUE(CopyFileW((quill_test::TestProgramDir() + L"held_program.exe").c_str(), unsignedCopy.c_str(), FALSE));
  // A folder with a program's name: the verdict has to come from what is at the path, not from its
  // extension.
  const std::wstring subfolder = folder + L"Quillmere.exe";
  CreateDirectoryW(subfolder.c_str(), nullptr);

  struct Case {
    std::wstring path;
    // Borrowed from the vectors above, which outlive the table.
    const std::vector<KeyHash>* pins;
    SignatureVerdict verdict;
  } cases[] = {
      {signedProgram, &pinned, SignatureVerdict::kPublisher},
      {signedProgram, &otherPins, SignatureVerdict::kOtherSigner},
      {changed, &pinned, SignatureVerdict::kBadDigest},
      {unsignedCopy, &pinned, SignatureVerdict::kNoSignature},
      {subfolder, &pinned, SignatureVerdict::kNotAFile},
      {folder + L"missing.exe", &pinned, SignatureVerdict::kMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path));
    PublisherCheck check = CheckPublisher(c.path, *c.pins);
    // On a mismatch the raw result is printed in hex, ready to compare with the codes in the
    // verdict table.
    EXPECT_EQ(check.verdict, c.verdict) << std::hex << check.trustResult;
    // Both rows use the same signed file, so the signer's key and name must be reported even when
    // the pins reject it. The key is compared with the first pin, so the demo program's key has to
    // stay first in kPublisherKeys.
    if (c.verdict == SignatureVerdict::kPublisher || c.verdict == SignatureVerdict::kOtherSigner) {
      EXPECT_EQ(check.signerKey, KeyHashText(pinned[0])) << "the build pins its own test key";
      EXPECT_EQ(check.signerName, "Brindlewick PTE.LTD.");
    }
  }
  // The file was only read.
  EXPECT_EQ(Bytes(signedProgram), signedBytes);
  quill_test::RemoveTree(folder);
}

}  // namespace
}  // namespace quill
