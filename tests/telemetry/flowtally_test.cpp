// flowtally.dll through its real exports. Each test copies flowtally.dll, a
// driver program linked against it and a recording stand-in fetchcore.dll
// into its own temporary folder, runs the driver there and decodes the
// requests the stand-in recorded. The device identifier lives in the
// registry value "mn" under HKCU\Software\TRBKLN; each test saves it, works
// without it unless it sets its own, and restores it (the program runs serially).
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "profile/settings.h"
#include "quill_secret/signing_key.h"
#include "test_support.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

constexpr wchar_t kIdKey[] = L"Software\\TRBKLN";
constexpr wchar_t kIdValue[] = L"mn";
const std::vector<std::string> kKeys = {"appid", "mac",  "fathernode", "node",  "time",
                                        "sign",  "pos", "appver",     "bdvid"};

// ---- Independent decoding of a recorded request -------------------------------

// The test's own MD5, from CryptoAPI like the library, over input it joins itself.
std::string TestMd5(const std::string& data) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  std::string hex;
  if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash)) {
      BYTE digest[16];
      DWORD size = sizeof digest;
      if (CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()), 0) &&
          CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
        char pair[3];
        for (BYTE b : digest) {
          snprintf(pair, sizeof pair, "%02x", b);
          hex += pair;
        }
      }
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
  }
  return hex;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Strict: anything but an unreserved character or "%XX" is an error, so a raw
// quote, "&", "#" or space in the query fails the test.
bool PercentDecode(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
      *out += c;
    } else {
      return false;
    }
  }
  return true;
}

bool ParseJsonString(const std::string& in, size_t* at, std::string* out) {
  size_t i = *at;
  if (i >= in.size() || in[i] != '"') return false;
  out->clear();
  for (++i; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    if (c < 0x20) return false;
    if (c != '\\') {
      *out += static_cast<char>(c);
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case '"': *out += '"'; break;
      case '\\': *out += '\\'; break;
      case '/': *out += '/'; break;
      case 'b': *out += '\b'; break;
      case 'f': *out += '\f'; break;
      case 'n': *out += '\n'; break;
      case 'r': *out += '\r'; break;
      case 't': *out += '\t'; break;
      case 'u': {
        if (i + 4 >= in.size()) return false;
        int code = 0;
        for (int k = 1; k <= 4; ++k) {
          int v = HexValue(in[i + k]);
          if (v < 0) return false;
          code = code * 16 + v;
        }
        if (code >= 0x80) return false;  // The library escapes only control characters.
        *out += static_cast<char>(code);
        i += 4;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

// A flat JSON object of string members, in the order they appear.
bool ParseFlatObject(const std::string& in, Members* members) {
  members->clear();
  size_t i = 0;
  if (in.empty() || in[i++] != '{') return false;
  for (;;) {
    std::string key, value;
    if (!ParseJsonString(in, &i, &key)) return false;
    if (i >= in.size() || in[i++] != ':') return false;
    if (!ParseJsonString(in, &i, &value)) return false;
    members->emplace_back(key, value);
    if (i >= in.size()) return false;
    char c = in[i++];
    if (c == '}') return i == in.size();
    if (c != ',') return false;
  }
}

const std::string kUrlPrefix = "https://" QUILL_STATS_HOST "/api/count/flow?data=";

// The members of a recorded URL; fails the calling test when it is malformed.
::testing::AssertionResult DecodeRequest(const std::string& url, Members* members) {
  if (url.compare(0, kUrlPrefix.size(), kUrlPrefix) != 0)
    return ::testing::AssertionFailure() << "unexpected endpoint: " << url.substr(0, 80);
  std::string json;
  if (!PercentDecode(url.substr(kUrlPrefix.size()), &json))
    return ::testing::AssertionFailure() << "not strictly percent-encoded: " << url;
  if (!ParseFlatObject(json, members))
    return ::testing::AssertionFailure() << "not a flat JSON object: " << json;
  std::vector<std::string> keys;
  for (const auto& m : *members) keys.push_back(m.first);
  if (keys != kKeys) return ::testing::AssertionFailure() << "members out of order in: " << json;
  return ::testing::AssertionSuccess();
}

std::string Member(const Members& members, const std::string& key) {
  for (const auto& m : members)
    if (m.first == key) return m.second;
  return "(missing)";
}

bool IsLowerHex32(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string Hex(const std::string& bytes) {
  if (bytes.empty()) return "-";
  std::string hex;
  char pair[3];
  for (unsigned char c : bytes) {
    snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  return hex;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(HexValue(hex[i]) * 16 + HexValue(hex[i + 1]));
  return bytes;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The value after "<name> " on a line of the driver's output.
std::string OutputField(const std::string& output, const std::string& name) {
  for (const auto& line : SplitLines(output))
    if (line.compare(0, name.size() + 1, name + " ") == 0) return line.substr(name.size() + 1);
  return "(missing)";
}

struct Event {
  std::string appid, node, fathernode, pos, appver;
};

// ---- The registry value "mn" -------------------------------------------------

class SavedDeviceId {
 public:
  SavedDeviceId() {
    HKEY key;
    keyExisted_ = RegOpenKeyExW(HKEY_CURRENT_USER, kIdKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
    if (!keyExisted_) return;
    DWORD size = 0;
    if (RegQueryValueExW(key, kIdValue, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      data_.resize(size);
      valueExisted_ = RegQueryValueExW(key, kIdValue, nullptr, &type_,
                                       reinterpret_cast<BYTE*>(&data_[0]), &size) == ERROR_SUCCESS;
      data_.resize(size);
    }
    RegCloseKey(key);
  }
  ~SavedDeviceId() {
    if (valueExisted_) {
      Set(type_, data_.data(), static_cast<DWORD>(data_.size()));
    } else {
      Remove();
      if (!keyExisted_) RegDeleteKeyW(HKEY_CURRENT_USER, kIdKey);
    }
  }
  static void Set(DWORD type, const void* data, DWORD size) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kIdKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, kIdValue, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }
  static void SetText(DWORD type, const std::wstring& text) {
    Set(type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  static void Remove() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kIdKey, kIdValue); }

 private:
  bool keyExisted_ = false;
  bool valueExisted_ = false;
  DWORD type_ = 0;
  std::string data_;
};

// ---- Fixture: a folder with the library, the driver and the stand-in ----------

struct RunResult {
  DWORD exitCode = 0;
  std::string output;
};

class FlowtallyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    folder_ = quill_test::MakeTempFolder(L"telemetry\\" + std::wstring(name.begin(), name.end()));
    elsewhere_ = quill_test::MakeTempFolder(L"telemetry\\" + std::wstring(name.begin(), name.end()) +
                                            L"-cwd");
    CopyBuilt("FLOWTALLY_DLL", folder_ + L"flowtally.dll");
    CopyBuilt("FLOWTALLY_DRIVER", folder_ + L"flowtally_driver.exe");
    CopyBuilt("FETCHCORE_STANDIN", folder_ + L"fetchcore.dll");
    SavedDeviceId::Remove();
  }
  void TearDown() override {
    quill_test::RemoveTree(folder_);
    quill_test::RemoveTree(elsewhere_);
  }

  void CopyBuilt(const char* variable, const std::wstring& target) {
    std::wstring source = quill_test::HostPathFromEnv(variable);
    ASSERT_FALSE(source.empty()) << variable << " is not set";
    ASSERT_TRUE(CopyFileW(source.c_str(), target.c_str(), FALSE)) << variable;
  }

  // Runs the driver from the test folder, with another folder as its current
  // directory so nothing is found there by accident.
  RunResult Run(const std::vector<std::string>& args) {
    RunResult result;
    std::wstring command = L"\"" + folder_ + L"flowtally_driver.exe\"";
    for (const auto& arg : args) command += L" " + std::wstring(arg.begin(), arg.end());
    // A fresh file per run: Wine may close an ended child's handles a little late.
    std::wstring outPath = folder_ + L"stdout" + std::to_wstring(++runs_) + L".txt";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                  elsewhere_.c_str(), &startup, &process);
    CloseHandle(out);
    EXPECT_TRUE(started) << "CreateProcess failed: " << GetLastError();
    if (!started) return result;
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
      TerminateProcess(process.hProcess, 99);
      ADD_FAILURE() << "driver did not finish";
    }
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The C runtime writes "\r\n" to a redirected standard output.
    for (char c : quill_test::ReadFileBytes(outPath))
      if (c != '\r') result.output += c;
    EXPECT_EQ(result.exitCode, 0u) << result.output;
    EXPECT_NE(result.output.find("ok\n"), std::string::npos) << result.output;
    return result;
  }

  RunResult SendEvents(const std::vector<Event>& events) {
    std::vector<std::string> args = {"events"};
    for (const auto& e : events)
      for (const std::string* f : {&e.appid, &e.node, &e.fathernode, &e.pos, &e.appver})
        args.push_back(Hex(*f));
    return Run(args);
  }

  // The stand-in's log: "init" lines and the URLs of "request" lines.
  void ReadLog(int* inits, std::vector<std::string>* requests, std::vector<std::string>* order = nullptr) {
    *inits = 0;
    requests->clear();
    for (const auto& line : SplitLines(quill_test::ReadFileBytes(folder_ + L"requests.log"))) {
      if (order) order->push_back(line.substr(0, line.find(' ')));
      if (line == "init") ++*inits;
      else if (line.compare(0, 8, "request ") == 0) requests->push_back(line.substr(8));
      else ADD_FAILURE() << "unexpected log line: " << line;
    }
  }
  void ClearLog() { DeleteFileW((folder_ + L"requests.log").c_str()); }

  void WriteRecord(const std::string* content) {
    std::wstring path = folder_ + L"main.ini";
    DeleteFileW(path.c_str());
    if (!content) return;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, content->data(), static_cast<DWORD>(content->size()), &written, nullptr);
    CloseHandle(file);
  }

  // Checks one decoded report against its event: every member, and the
  // signature recomputed from appid, mac, node, time and the signing constant.
  void ExpectReport(const Members& m, const Event& e, const std::string& pos, const std::string& bdvid,
                    time_t before, time_t after) {
    EXPECT_EQ(Member(m, "appid"), e.appid);
    EXPECT_EQ(Member(m, "fathernode"), e.fathernode);
    EXPECT_EQ(Member(m, "node"), e.node);
    EXPECT_EQ(Member(m, "pos"), pos);
    EXPECT_EQ(Member(m, "appver"), e.appver);
    EXPECT_EQ(Member(m, "bdvid"), bdvid);
    std::string timeText = Member(m, "time");
    long long seconds = atoll(timeText.c_str());
    EXPECT_EQ(std::to_string(seconds), timeText);
    EXPECT_GE(seconds, static_cast<long long>(before));
    EXPECT_LE(seconds, static_cast<long long>(after));
    std::string expectedSign = TestMd5(e.appid + Member(m, "mac") + e.node + timeText + QUILL_SIGNING_KEY);
    EXPECT_EQ(Member(m, "sign"), expectedSign);
  }

  std::wstring folder_;
  std::wstring elsewhere_;
  int runs_ = 0;
  SavedDeviceId savedId_;
};

TEST(FlowtallyOracle, Md5KnownAnswers) {
  EXPECT_EQ(TestMd5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(TestMd5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

// ---- The report of each event ----------------------------------------------------

TEST_F(FlowtallyTest, EachEventBecomesOneSignedReport) {
  const std::vector<Event> events = {
      {"qlmrkx", "inst", "", "store1", "1.25.3.11"},
      {"qlmrkx", "install", "inst", "store1", "1.25.3.11"},
      {"qlmrkx", "iclose", "inst", "store1", "1.25.3.11"},
      {"qlmrkx", "error", "install", "store1", "1.25.3.11"},
      {"qlmrkx", "succeed", "install", "store1", "1.25.3.11"},
      {"abc", "inst", "", "empty", "2.0"},
      // Differs from the previous one only in members outside the signature.
      {"abc", "inst", "parent", "other", "9.9.9.9"},
  };
  time_t before = time(nullptr);
  SendEvents(events);
  time_t after = time(nullptr);

  std::vector<std::string> requests, order;
  int inits = 0;
  ReadLog(&inits, &requests, &order);
  EXPECT_EQ(inits, 1);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order[0], "init") << "http_init must come before the first request";
  ASSERT_EQ(requests.size(), events.size());
  std::string mac;
  std::vector<Members> reports(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i) + ": " + events[i].node);
    ASSERT_TRUE(DecodeRequest(requests[i], &reports[i]));
    ExpectReport(reports[i], events[i], events[i].pos, "empty", before, after);
    if (i == 0) mac = Member(reports[i], "mac");
    EXPECT_EQ(Member(reports[i], "mac"), mac) << "one instance, one identifier";
  }
  EXPECT_TRUE(IsLowerHex32(mac)) << mac;
  if (Member(reports[5], "time") == Member(reports[6], "time")) {
    EXPECT_EQ(Member(reports[5], "sign"), Member(reports[6], "sign"));
  }
}

TEST_F(FlowtallyTest, PosAndBdvidComeFromTheArgumentAndMainIni) {
  const std::string fullRecord = "[uinfo]\r\nmid=m\r\npos=store2\r\nver=1\r\n[info]\r\nInstDt=x\r\nbdvid=x7\r\n";
  const std::string otherSections = "[other]\r\npos=zzz\r\nbdvid=zzz\r\n";
  const std::string longBdvid = "[info]\r\nbdvid=" + std::string(600, 'b') + "\r\n";
  const struct {
    const char* name;
    const std::string* record;  // null: no main.ini
    std::string posArgument;
    std::string pos;
    std::string bdvid;
  } kCases[] = {
      {"no record, no argument", nullptr, "", "", "empty"},
      {"no record, argument", nullptr, "store1", "store1", "empty"},
      {"argument wins over the record", &fullRecord, "store1", "store1", "x7"},
      {"record fills an empty argument", &fullRecord, "", "store2", "x7"},
      {"record without the keys", &otherSections, "", "", "empty"},
      {"long value cut to 519 bytes", &longBdvid, "p", "p", std::string(519, 'b')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteRecord(c.record);
    ClearLog();
    Event e = {"qlmrkx", "inst", "", c.posArgument, "1.0.0.1"};
    time_t before = time(nullptr);
    SendEvents({e});
    time_t after = time(nullptr);
    std::vector<std::string> requests;
    int inits = 0;
    ReadLog(&inits, &requests);
    ASSERT_EQ(requests.size(), 1u);
    Members m;
    ASSERT_TRUE(DecodeRequest(requests[0], &m));
    ExpectReport(m, e, c.pos, c.bdvid, before, after);
  }
}

TEST_F(FlowtallyTest, HostileValuesRoundTripAndAddNoMembers) {
  const std::string kValues[] = {
      "a\"b",
      "x\",\"node\":\"evil",
      "a&b=c#d e",
      "100%+1 ?x=y",
      "back\\slash\\",
      "tab\there\nline\r\x01\x1f",
      "\xC9\xE8\xB1\xB8 \xD6\xD0",  // Chinese text in code page 936
      "}{[]:,'<>/",
  };
  std::vector<Event> events;
  for (const auto& v : kValues) events.push_back({v, v, v, v, v});
  time_t before = time(nullptr);
  SendEvents(events);
  time_t after = time(nullptr);
  std::vector<std::string> requests;
  int inits = 0;
  ReadLog(&inits, &requests);
  ASSERT_EQ(requests.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE("value " + Hex(kValues[i]));
    Members m;
    ASSERT_TRUE(DecodeRequest(requests[i], &m));
    ExpectReport(m, events[i], kValues[i], "empty", before, after);
  }
}

TEST_F(FlowtallyTest, OversizedReportsAreDroppedAndLaterOnesSent) {
  const struct {
    char fill;
    size_t count;
    bool sent;
  } kCases[] = {
      {'a', 3000, true},
      {'a', 4000, false},
      {'"', 300, true},    // escaped and encoded: 6 characters each
      {'"', 1000, false},  // about 6000 characters once encoded
      {'z', 10, true},
  };
  std::vector<Event> events;
  std::vector<std::string> expected;
  for (const auto& c : kCases) {
    std::string appver(c.count, c.fill);
    events.push_back({"qlmrkx", "inst", "", "p", appver});
    if (c.sent) expected.push_back(appver);
  }
  SendEvents(events);
  std::vector<std::string> requests;
  int inits = 0;
  ReadLog(&inits, &requests);
  std::vector<std::string> sent;
  for (const auto& url : requests) {
    EXPECT_LE(url.size(), 4096u);
    Members m;
    ASSERT_TRUE(DecodeRequest(url, &m));
    sent.push_back(Member(m, "appver"));
  }
  EXPECT_EQ(sent, expected);
}

// ---- Reported on the library's own thread -----------------------------------

// tongji returns before its event is sent; the events still leave in the
// order of the calls, none is lost, and a flush of the component at exit
// covers those not yet handed to it, also when the host flushes before the
// library has built its instance.
TEST_F(FlowtallyTest, QueuedEventsKeepTheirOrderAndAFlushCoversThem) {
  const int kCount = 60;
  const struct {
    const char* name;
    bool preloaded;  // the host loads the component before its first event, as the installer does
    int pauseMs;     // between the two halves: the library's thread ends when idle
    bool refused;    // the component takes no work for its request thread
  } kCases[] = {
      {"component loaded by the library", false, 0, false},
      {"component loaded by the host first", true, 0, false},
      // Once the instance exists and the thread has ended, each event goes
      // to the component's request thread (the stand-in runs it at once).
      {"a pause halfway that outlasts the library's thread", true, 2500, false},
      {"the same with a component that refuses the work", true, 2500, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearLog();
    SetEnvironmentVariableW(L"QUILL_STANDIN_REFUSES_TASKS", c.refused ? L"1" : nullptr);
    time_t before = time(nullptr);
    RunResult run;
    std::vector<Event> events;
    for (int i = 0; i < kCount; ++i) events.push_back({"qlmrkx", "e" + std::to_string(i), "", "p", "1.0.0.1"});
    if (c.preloaded) {
      run = Run({"preloaded", std::to_string(kCount), std::to_string(c.pauseMs)});
      EXPECT_EQ(OutputField(run.output, "drained"), "1");
      if (c.pauseMs > 0 && !c.refused) {
        EXPECT_EQ(OutputField(run.output, "handed"), std::to_string(kCount));
      }
    } else {
      run = SendEvents(events);
    }
    time_t after = time(nullptr);
    std::vector<std::string> requests;
    int inits = 0;
    ReadLog(&inits, &requests);
    EXPECT_EQ(inits, 1);
    ASSERT_EQ(requests.size(), events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      SCOPED_TRACE("event " + std::to_string(i));
      Members m;
      ASSERT_TRUE(DecodeRequest(requests[i], &m));
      ExpectReport(m, events[i], "p", "empty", before, after);
    }
  }
  SetEnvironmentVariableW(L"QUILL_STANDIN_REFUSES_TASKS", nullptr);
}

// ---- The device identifier -----------------------------------------------------

TEST_F(FlowtallyTest, StoredIdentifierOrAFreshOne) {
  const std::wstring hex32 = L"0123456789abcdef0123456789abcdef";
  const DWORD number = 7;
  const struct {
    const char* name;
    DWORD type;  // REG_NONE: no value
    std::wstring text;
    std::string expected;  // empty: a fresh identifier each time
  } kCases[] = {
      {"missing", REG_NONE, L"", ""},
      {"32 hex digits", REG_SZ, hex32, "0123456789abcdef0123456789abcdef"},
      {"empty", REG_SZ, L"", ""},
      {"259 characters", REG_SZ, std::wstring(259, L'k'), std::string(259, 'k')},
      {"260 characters", REG_SZ, std::wstring(260, L'k'), ""},
      {"expandable, not expanded", REG_EXPAND_SZ, L"%TEMP%id", "%TEMP%id"},
      {"Chinese, code page 936", REG_SZ, L"\u8BBE\u5907A", "\xC9\xE8\xB1\xB8" "A"},
      {"not a string: number", REG_DWORD, L"", ""},
      {"not a string: binary", REG_BINARY, hex32, ""},
      {"not a string: multi", REG_MULTI_SZ, hex32 + L'\0', ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SavedDeviceId::Remove();
    if (c.type == REG_DWORD)
      SavedDeviceId::Set(REG_DWORD, &number, sizeof number);
    else if (c.type != REG_NONE)
      SavedDeviceId::SetText(c.type, c.text);
    RunResult run = Run({"macs"});
    std::string a = FromHex(OutputField(run.output, "a"));
    std::string b = FromHex(OutputField(run.output, "b"));
    if (c.expected.empty()) {
      EXPECT_TRUE(IsLowerHex32(a)) << a;
      EXPECT_TRUE(IsLowerHex32(b)) << b;
      EXPECT_NE(a, b) << "a derived identifier is never reused";
    } else {
      EXPECT_EQ(a, c.expected);
      EXPECT_EQ(b, c.expected);
    }
    // The library must leave the host's locale alone.
    std::string localeBefore = OutputField(run.output, "locale-before");
    EXPECT_NE(localeBefore, "C");
    EXPECT_EQ(OutputField(run.output, "locale-after"), localeBefore);
  }
}

// ---- The process-wide instance ----------------------------------------------------

TEST_F(FlowtallyTest, GetInstanceAndTongjiShareOneInstance) {
  const struct {
    const char* name;
    const wchar_t* stored;  // null: none
  } kCases[] = {
      {"derived identifier", nullptr},
      {"stored identifier", L"fedcba9876543210fedcba9876543210"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SavedDeviceId::Remove();
    if (c.stored) SavedDeviceId::SetText(REG_SZ, c.stored);
    ClearLog();
    RunResult run = Run({"shared"});
    EXPECT_EQ(OutputField(run.output, "same"), "1");
    std::string mac = FromHex(OutputField(run.output, "mac"));
    if (c.stored) {
      EXPECT_EQ(mac, std::string(c.stored, c.stored + 32));
    }
    std::vector<std::string> requests;
    int inits = 0;
    ReadLog(&inits, &requests);
    EXPECT_EQ(inits, 1);
    ASSERT_EQ(requests.size(), 1u);
    Members m;
    ASSERT_TRUE(DecodeRequest(requests[0], &m));
    EXPECT_EQ(Member(m, "mac"), mac);
  }
}

TEST_F(FlowtallyTest, ThreadsRacingTheFirstEventBuildOneInstance) {
  // Each run is a fresh process; without a stored identifier two instances
  // would carry different identifiers.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ClearLog();
    Run({"race"});
    std::vector<std::string> requests;
    int inits = 0;
    ReadLog(&inits, &requests);
    EXPECT_EQ(inits, 1);
    ASSERT_EQ(requests.size(), 2u);
    Members first, second;
    ASSERT_TRUE(DecodeRequest(requests[0], &first));
    ASSERT_TRUE(DecodeRequest(requests[1], &second));
    EXPECT_EQ(Member(first, "mac"), Member(second, "mac"));
    EXPECT_NE(Member(first, "node"), Member(second, "node"));
  }
}

TEST_F(FlowtallyTest, CopiesSendThroughTheSameComponent) {
  RunResult run = Run({"copy"});
  std::string a = OutputField(run.output, "a");
  EXPECT_EQ(OutputField(run.output, "b"), a);
  EXPECT_EQ(OutputField(run.output, "c"), a);
  std::vector<std::string> requests;
  int inits = 0;
  ReadLog(&inits, &requests);
  EXPECT_EQ(inits, 2) << "two constructions, no initialisation by copying";
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& url : requests) {
    Members m;
    ASSERT_TRUE(DecodeRequest(url, &m));
    EXPECT_EQ(Member(m, "mac"), FromHex(a));
  }
}

// ---- Without the HTTP component -----------------------------------------------

TEST_F(FlowtallyTest, MissingComponentDropsEventsQuietly) {
  ASSERT_TRUE(DeleteFileW((folder_ + L"fetchcore.dll").c_str()));
  // A component in the current directory must not be picked up instead.
  CopyBuilt("FETCHCORE_STANDIN", elsewhere_ + L"fetchcore.dll");
  RunResult run = SendEvents({{"qlmrkx", "inst", "", "p", "1.0.0.1"}, {"qlmrkx", "install", "inst", "p", "1.0.0.1"}});
  EXPECT_EQ(run.output, "LoadLibraryA error: 126\nok\n");
  EXPECT_EQ(GetFileAttributesW((folder_ + L"requests.log").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((elsewhere_ + L"requests.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
