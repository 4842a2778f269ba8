// The install task end to end: a stand-in HTTP component copies a test
// package into the temporary folder, and the task runs as the worker thread
// would run it, with the window's callbacks recorded.
#include "install/install_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <thread>

#include "install/install_log.h"
#include "install_test_util.h"
#include "loader/sdk_instance.h"
#include "profile/profile.h"
#include "test_support.h"
#include "util/folders.h"
#include "util/text.h"

namespace quill {
namespace {

enum FakeMode {
  kCopy = 0,
  kStallAfterCopy = 1,
  kDoneWithoutFile = 2,
  kDoneWithNullContext = 3,
  kDoneWithForeignContext = 4,
};

SDKInstance& FakeSdk() {
  static SDKInstance* sdk = [] {
    auto* instance = new SDKInstance;
    instance->LoadSdk("fake_fetchcore.dll");
    return instance;
  }();
  return *sdk;
}

void UseFakeSource(const std::wstring& source, FakeMode mode) {
  auto set = FakeSdk().Get<void (*)(const wchar_t*, int)>("fake_set_source");
  ASSERT_NE(set, nullptr);
  set(source.c_str(), mode);
}

void CleanProductTraces() {
  RegDeleteTreeA(HKEY_CURRENT_USER,
                 (std::string(kUninstallKeyRoot) + WideToAnsi(kProductFolderName)).c_str());
  DeleteFileW((GetDesktopDir() + L"\\Quillmere.lnk").c_str());
  quill_test::RemoveTree(GetProgramsDir() + L"\\Quillmere");
}

// One install in a sandbox of its own: <sandbox>\inst\Quillmere\ is the
// install folder and <sandbox>\tmp\ the temporary folder.
class InstallRun {
 public:
  explicit InstallRun(const std::wstring& name)
      : sandbox_(quill_test::MakeTempFolder(L"task-" + name)),
        installDir(sandbox_ + L"inst\\Quillmere\\"),
        tempDir(sandbox_ + L"tmp\\"),
        scopedTemp_(tempDir) {
    CreateDirectoryW((sandbox_ + L"inst").c_str(), nullptr);
    CreateDirectoryW(installDir.c_str(), nullptr);
    CreateDirectoryW(tempDir.c_str(), nullptr);
    context = std::make_shared<InstallContext>();
    context->installDir = installDir;
    context->codes = {"store1", "x7", "0123456789abcdef0123456789abcdef", "1.25.3.11"};
    context->sdk = &FakeSdk();
    context->postProgress = [this](int percent) {
      std::lock_guard<std::mutex> guard(lock_);
      progress.push_back(percent);
      if (onProgress) onProgress(percent);
    };
    context->postDownloadProgress = [this](double percent) {
      std::lock_guard<std::mutex> guard(lock_);
      downloadProgress.push_back(percent);
      if (onDownloadProgress) onDownloadProgress(percent);
    };
    context->showEndPage = [this] { ++endPages; };
    context->showFailure = [this](const InstallFailure& f) { failures.push_back(f.kind); };
    context->showSavePath = [this] { ++savePaths; };
    // These packages are about the extraction: their programs are not
    // signed. The publisher check has tests of its own (publisher_test.cpp).
    context->checkPublisher = [this](const std::wstring& folder) {
      checkedFolders.push_back(folder);
      return publisherAccepted;
    };
    context->sendEvent = [this](const char* node, const char* fathernode) {
      events.push_back(std::string(node) + "/" + fathernode);
      installDoneAtEvent.push_back(context->installDone);
    };
  }
  ~InstallRun() { CleanProductTraces(); }

  void Run(const std::wstring& fixture, FakeMode mode = kCopy) {
    UseFakeSource(quill_test::FixturePath(fixture), mode);
    RunInstall(context);
  }

  std::string ProgressText() {
    std::lock_guard<std::mutex> guard(lock_);
    std::ostringstream text;
    for (size_t i = 0; i < progress.size(); ++i) text << (i ? "," : "") << progress[i];
    return text.str();
  }
  bool Exists(const std::wstring& relative) const {
    return GetFileAttributesW(ToApi(installDir + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  static std::wstring ToApi(const std::wstring& path) {
    return path.size() < 240 ? path : L"\\\\?\\" + path;
  }
  const std::wstring& sandbox() const { return sandbox_; }

 private:
  std::mutex lock_;
  std::wstring sandbox_;

 public:
  std::wstring installDir;
  std::wstring tempDir;

 private:
  quill_test::ScopedTempFolder scopedTemp_;

 public:
  std::shared_ptr<InstallContext> context;
  std::vector<int> progress;
  std::vector<double> downloadProgress;
  std::function<void(int)> onProgress;
  std::function<void(double)> onDownloadProgress;
  std::vector<std::string> events;
  std::vector<bool> installDoneAtEvent;
  int endPages = 0;
  int savePaths = 0;
  std::vector<FailureKind> failures;
  std::vector<std::wstring> checkedFolders;
  bool publisherAccepted = true;
};

// The install log of a run, read back whole.
class LogRun {
 public:
  explicit LogRun(const InstallRun& run) : path_(run.tempDir + L"test-install.log") {
    EXPECT_TRUE(TheInstallLog().Open(path_));
  }
  std::string Text() {
    TheInstallLog().Flush();
    return quill_test::ReadFileBytes(path_);
  }

 private:
  std::wstring path_;
};

TEST(InstallTask, OutcomeByPackage) {
  static constexpr struct {
    const wchar_t* fixture;
    FakeMode mode;
    bool succeeds;
    const char* progress;  // the extraction and closing values
    const wchar_t* installed[3];
    FailureKind failure;
  } kCases[] = {
      {L"nested.zip", kCopy, true, "50,54,59,63,68,72,77,81,86,90,96,97",
       {L"Quillmere.exe", L"docs\\deep\\a\\b\\c.txt", L"\u6587\u6863\\\u8bf4\u660e.txt"}, FailureKind::kNone},
      {L"four.zip", kCopy, true, "50,61,72,83,96,97", {L"uninst.exe", L"a.txt", L"b.txt"}, FailureKind::kNone},
      {L"empty_file.zip", kCopy, true, "50,65,80,96,97", {L"empty.txt"}, FailureKind::kNone},
      {L"size512.zip", kCopy, true, "50,96,97", {L"Quillmere.exe"}, FailureKind::kNone},
      {L"size511.zip", kCopy, false, "", {}, FailureKind::kDownload},
      {L"zero_entries.zip", kCopy, false, "", {}, FailureKind::kDamaged},
      {L"not_zip.bin", kCopy, false, "", {}, FailureKind::kDamaged},
      {L"no_program.zip", kCopy, false, "50,72", {}, FailureKind::kDamaged},
      {L"four.zip", kDoneWithoutFile, false, "", {}, FailureKind::kDownload},
      // Damaged data or an entry it cannot read ends the extraction there,
      // and what went in before it is taken out again.
      {L"bad_crc.zip", kCopy, false, "50,61", {}, FailureKind::kDamaged},
      {L"encrypted.zip", kCopy, false, "50", {}, FailureKind::kDamaged},
      {L"short_entry.zip", kCopy, false, "50,65", {}, FailureKind::kDamaged},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(quill_test::Narrow(c.fixture) + " mode " + std::to_string(c.mode));
    InstallRun run(L"outcome");
    run.Run(c.fixture, c.mode);

    EXPECT_EQ(run.ProgressText(), c.progress);
    EXPECT_TRUE(run.context->installDone);
    EXPECT_EQ(run.endPages, 1);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0], c.succeeds ? "succeed/install" : "error/install");
    // "succeed" goes out after the flag is set, "error" before it.
    EXPECT_EQ(run.installDoneAtEvent[0], c.succeeds);
    EXPECT_EQ(run.savePaths, c.succeeds ? 1 : 0);
    for (const wchar_t* file : c.installed) {
      if (file) {
        EXPECT_TRUE(run.Exists(file)) << quill_test::Narrow(file);
      }
    }
    EXPECT_EQ(run.Exists(L"main.ini"), c.succeeds);
    if (!c.succeeds) {
      EXPECT_TRUE(quill_test::ListFiles(run.installDir).empty()) << "a failed install leaves the folder as it was";
    }
    EXPECT_EQ(run.failures, c.succeeds ? std::vector<FailureKind>{} : std::vector<FailureKind>{c.failure});
    EXPECT_EQ(run.Exists(L"data\\damaged.bin") || run.Exists(L"secret.bin") || run.Exists(L"short.txt"), false)
        << "no partial file";
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                            (std::string(kUninstallKeyRoot) + WideToAnsi(kProductFolderName)).c_str(), 0,
                            KEY_READ, &key) == ERROR_SUCCESS,
              c.succeeds);
    if (key) RegCloseKey(key);
    bool archiveLeft = GetFileAttributesW(run.context->archivePath.c_str()) != INVALID_FILE_ATTRIBUTES;
    EXPECT_EQ(archiveLeft, !c.succeeds && c.mode == kCopy);
    if (c.mode == kCopy) {
      ASSERT_FALSE(run.downloadProgress.empty());
      EXPECT_EQ(run.downloadProgress.front(), 2.0);
      EXPECT_EQ(run.downloadProgress.back(), 50.0);
    }
  }
}

TEST(InstallTask, AProgramNotSignedByThePublisherIsNotRegisteredLinkedOrStarted) {
  InstallRun run(L"unsigned");
  run.publisherAccepted = false;
  run.Run(L"four.zip");
  EXPECT_EQ(run.checkedFolders, std::vector<std::wstring>{run.installDir});
  EXPECT_EQ(run.events, std::vector<std::string>{"error/install"});
  EXPECT_EQ(run.failures, std::vector<FailureKind>{FailureKind::kNotSigned});
  EXPECT_EQ(run.ProgressText(), "50,61,72,83") << "nothing after the check";
  EXPECT_FALSE(run.Exists(L"main.ini"));
  EXPECT_EQ(run.savePaths, 0);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(kUninstallKeyRoot) + WideToAnsi(kProductFolderName)).c_str(),
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(GetFileAttributesW((GetDesktopDir() + L"\\Quillmere.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(InstallTask, CallsTheComponentWithSevenArguments) {
  InstallRun run(L"call");
  // A file at the old fixed archive path is not the installer's to touch:
  // the package goes into a folder of the run's own.
  CloseHandle(CreateFileW((run.tempDir + L"Quillmere.zip").c_str(), GENERIC_WRITE, 0, nullptr,
                          CREATE_ALWAYS, 0, nullptr));
  run.Run(L"four.zip", kDoneWithoutFile);
  EXPECT_NE(GetFileAttributesW((run.tempDir + L"Quillmere.zip").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(run.events, std::vector<std::string>{"error/install"});

  char url[512], target[512];
  void* context = nullptr;
  int reserved1 = -1, reserved2 = -1;
  auto last = FakeSdk().Get<int (*)(char*, int, char*, int, void**, int*, int*)>("fake_last_call");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last(url, sizeof url, target, sizeof target, &context, &reserved1, &reserved2), 1);
  EXPECT_STREQ(url, kPackageUrl);
  const std::string folder = WideToAnsi(run.tempDir + L"Quillmere-Setup-");
  EXPECT_EQ(std::string(target).compare(0, folder.size(), folder), 0) << target;
  EXPECT_EQ(std::string(target), WideToAnsi(run.context->archivePath));
  EXPECT_EQ(run.context->archivePath.substr(run.context->archivePath.size() - 14), L"\\Quillmere.zip");
  EXPECT_EQ(context, run.context.get());
  EXPECT_EQ(reserved1, 0);
  EXPECT_EQ(reserved2, 0);
}

TEST(InstallTask, DownloadProgressValues) {
  InstallContext context;
  std::vector<double> shown;
  context.postDownloadProgress = [&](double p) { shown.push_back(p); };
  OnDownloadProgress(&context, 0, 0);
  OnDownloadProgress(&context, 0, 500);
  OnDownloadProgress(&context, 1000, 0);
  OnDownloadProgress(&context, 1000, 10);
  OnDownloadProgress(&context, 1000, 500);
  OnDownloadProgress(&context, 1000, 1000);
  context.closeRequested = true;
  OnDownloadProgress(&context, 1000, 1000);
  EXPECT_EQ(shown, (std::vector<double>{2, 2, 25, 50}));
}

TEST(InstallTask, TheCompletionReadsNoneOfItsArguments) {
  // The component is an outside one: whatever it hands back with the
  // completion is neither written through nor needed to end the wait.
  static constexpr struct {
    const char* arguments;
    FakeMode mode;
  } kCases[] = {
      {"null context", kDoneWithNullContext},
      {"the component's own memory as context", kDoneWithForeignContext},
  };
  auto foreignIntact = FakeSdk().Get<int (*)()>("fake_foreign_intact");
  ASSERT_NE(foreignIntact, nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    InstallRun run(L"completion");
    // Should the wait never end, a close ends the task instead of the test
    // hanging; the outcome below then tells.
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([&] {
      if (WaitForSingleObject(finished, 60000) == WAIT_TIMEOUT) run.context->closeRequested = true;
    });
    run.Run(L"four.zip", c.mode);
    SetEvent(finished);
    watchdog.join();
    CloseHandle(finished);

    EXPECT_EQ(foreignIntact(), 1) << "written through the completion's context";
    EXPECT_TRUE(run.context->downloadDone);
    EXPECT_EQ(run.events, std::vector<std::string>{"succeed/install"});
    EXPECT_TRUE(run.Exists(L"a.txt"));
  }
}

TEST(InstallTask, EmptyFilesAreExtractedAgainInTheRetryPass) {
  InstallRun run(L"retry");
  // Once the first pass is over, spoil both files: only the one that came
  // out empty is extracted again.
  run.onProgress = [&](int percent) {
    if (percent != 80) return;
    for (const wchar_t* name : {L"empty.txt", L"filler.bin"}) {
      HANDLE file = CreateFileW((run.installDir + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, 0, nullptr);
      DWORD put;
      WriteFile(file, "spoilt", 6, &put, nullptr);
      CloseHandle(file);
    }
  };
  run.Run(L"empty_file.zip");
  EXPECT_EQ(run.events, std::vector<std::string>{"succeed/install"});
  EXPECT_EQ(quill_test::ReadFileBytes(run.installDir + L"empty.txt"), "");
  EXPECT_EQ(quill_test::ReadFileBytes(run.installDir + L"filler.bin"), "spoilt");
}

TEST(InstallTask, CloseEndsTheTaskWithoutAnyReport) {
  static constexpr struct {
    const char* when;
    FakeMode mode;
    const char* progress;
  } kCases[] = {
      {"during the download wait", kStallAfterCopy, ""},
      {"during the extraction", kCopy, "50,61"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.when);
    InstallRun run(L"close");
    if (c.mode == kStallAfterCopy)
      run.onDownloadProgress = [&](double p) { if (p == 50) run.context->closeRequested = true; };
    else
      run.onProgress = [&](int p) { if (p == 61) run.context->closeRequested = true; };
    run.Run(L"four.zip", c.mode);
    if (auto end = FakeSdk().Get<void (*)()>("fake_end_stall")) end();

    EXPECT_TRUE(run.events.empty());
    EXPECT_FALSE(run.context->installDone);
    EXPECT_EQ(run.endPages, 0);
    EXPECT_EQ(run.savePaths, 0);
    EXPECT_EQ(run.ProgressText(), c.progress);
    EXPECT_TRUE(quill_test::WaitForFile(run.context->archivePath, 5000)) << "the archive stays";
    EXPECT_TRUE(quill_test::ListFiles(run.installDir).empty()) << "what went in is taken out again";
  }
}

TEST(InstallTask, WithoutTheComponentOnlyACloseEndsTheWait) {
  InstallRun run(L"no-component");
  run.context->sdk = nullptr;
  std::thread closer([&] {
    Sleep(200);
    run.context->closeRequested = true;
  });
  RunInstall(run.context);
  closer.join();
  EXPECT_TRUE(run.events.empty());
  EXPECT_FALSE(run.context->installDone);
}

TEST(InstallTask, HostileNamesNeverLeaveTheInstallFolder) {
  InstallRun run(L"hostile");
  run.Run(L"hostile.zip");
  EXPECT_EQ(run.events, std::vector<std::string>{"succeed/install"});

  static constexpr struct {
    const wchar_t* path;  // relative to the install folder
    bool installed;
  } kCases[] = {
      {L"x1.txt", true},  {L"x2.txt", true}, {L"x5.txt", true},  {L"x6.txt", true},
      {L"server\\share\\x7.txt", true},      {L"abs\\x8.txt", true},
      {L"kept.txt", true},
      {L"..\\x3.txt", false}, {L"..\\x4.txt", false}, {L"..\\x9.txt", false},
      {L"..\\x10.txt", false}, {L"a\\x11.txt", false}, {L"readme.txt", false},
      {L"dots\\x12.txt", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(quill_test::Narrow(c.path));
    EXPECT_EQ(run.Exists(c.path), c.installed);
  }
  EXPECT_TRUE(run.Exists(L"long\\" + std::wstring(120, L'L') + L"\\" + std::wstring(120, L'M') +
                         L"\\" + std::wstring(120, L'N') + L".txt"));

  // Not one file anywhere in the sandbox outside the install folder (the
  // archive itself has been deleted from the temporary folder), nor at the
  // root of the drive.
  for (const std::wstring& file : quill_test::ListFiles(run.sandbox())) {
    EXPECT_EQ(file.compare(0, 15, L"inst\\Quillmere\\"), 0) << quill_test::Narrow(file);
    EXPECT_NE(file, L"inst\\Quillmere\\nul") << "a device name is not a file name";
  }
  for (const wchar_t* name : {L"x1.txt", L"x2.txt", L"x3.txt", L"x4.txt", L"x5.txt", L"x6.txt",
                              L"x9.txt", L"x10.txt", L"x12.txt"}) {
    EXPECT_EQ(GetFileAttributesW((std::wstring(L"C:\\") + name).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((run.sandbox() + L"inst\\" + name).c_str()),
              INVALID_FILE_ATTRIBUTES);
  }
}

// Starts held_program with `arguments` and waits until it is in place.
class HeldProcess {
 public:
  HeldProcess(const std::wstring& program, const std::wstring& arguments, const std::wstring& event)
      : release_(CreateEventW(nullptr, TRUE, FALSE, event.c_str())) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (event + L"_ready").c_str());
    std::wstring line = L"\"" + program + L"\" " + arguments + L" " + event;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    started_ = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &info) &&
               WaitForSingleObject(ready, 10000) == WAIT_OBJECT_0;
    process_ = info.hProcess;
    if (info.hThread) CloseHandle(info.hThread);
    CloseHandle(ready);
  }
  ~HeldProcess() {
    SetEvent(release_);
    if (process_) {
      WaitForSingleObject(process_, 10000);
      CloseHandle(process_);
    }
    CloseHandle(release_);
  }
  bool started() const { return started_; }

 private:
  HANDLE release_;
  HANDLE process_ = nullptr;
  bool started_ = false;
};

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  CloseHandle(file);
}

std::vector<std::wstring> ParkedFiles(const std::wstring& folder) {
  std::vector<std::wstring> parked;
  for (const std::wstring& file : quill_test::ListFiles(folder))
    if (file.size() > 4 && file.compare(file.size() - 4, 4, L".del") == 0) parked.push_back(file);
  return parked;
}

TEST(InstallTask, ARunningProgramOfAnEarlierInstallIsParkedAndReplaced) {
  InstallRun run(L"running");
  const std::string program = quill_test::ReadFileBytes(quill_test::TestProgramDir() + L"held_program.exe");
  ASSERT_FALSE(program.empty());
  const std::string old = program + "OLD-INSTALL";
  const std::wstring target = run.installDir + L"Quillmere.exe";
  WriteBytes(target, old);
  {
    HeldProcess running(target, L"hold", L"quill-install-running");
    ASSERT_TRUE(running.started());
    run.Run(L"update.zip");
  }
  EXPECT_EQ(run.events, std::vector<std::string>{"succeed/install"});
  EXPECT_EQ(quill_test::ReadFileBytes(target), program);
  EXPECT_EQ(quill_test::ReadFileBytes(run.installDir + L"uninst.exe"), "new uninstaller");

  // Renamed inside the install folder, then moved to the temporary folder
  // under another random name ending in the entry index (2).
  EXPECT_TRUE(ParkedFiles(run.installDir).empty());
  std::vector<std::wstring> parked = ParkedFiles(run.tempDir);
  ASSERT_EQ(parked.size(), 1u);
  const std::wstring& name = parked[0];
  EXPECT_EQ(name.size(), 13u) << quill_test::Narrow(name);  // "1.dddddd" "2" ".del"
  EXPECT_EQ(name.compare(0, 2, L"1."), 0) << quill_test::Narrow(name);
  EXPECT_EQ(name.compare(8, 5, L"2.del"), 0) << quill_test::Narrow(name);
  EXPECT_EQ(quill_test::ReadFileBytes(run.tempDir + name), old);

  // Marked for deletion at the next restart.
  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                          KEY_READ, &key), ERROR_SUCCESS);
  DWORD size = 0;
  RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size);
  std::wstring pending(size / sizeof(wchar_t) + 1, L'\0');
  RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                   reinterpret_cast<BYTE*>(&pending[0]), &size);
  RegCloseKey(key);
  EXPECT_NE(pending.find(name), std::wstring::npos);
}

// A reinstall that fails while the earlier program runs: the program, kept
// aside while it ran, is back under its own name, and nothing kept aside
// stays anywhere.
TEST(InstallTask, AFailedReinstallPutsTheRunningProgramBack) {
  InstallRun run(L"running-failed");
  LogRun log(run);
  const std::string old = quill_test::ReadFileBytes(quill_test::TestProgramDir() + L"held_program.exe") + "OLD";
  const std::wstring target = run.installDir + L"Quillmere.exe";
  WriteBytes(target, old);
  WriteBytes(run.installDir + L"uninst.exe", "old uninstaller");
  {
    HeldProcess running(target, L"hold", L"quill-install-running-failed");
    ASSERT_TRUE(running.started());
    run.Run(L"bad_crc.zip");
    EXPECT_EQ(run.events, std::vector<std::string>{"error/install"});
    EXPECT_EQ(quill_test::ReadFileBytes(target), old) << "back while it still runs";
  }
  EXPECT_EQ(quill_test::ReadFileBytes(run.installDir + L"uninst.exe"), "old uninstaller");
  std::vector<std::wstring> files = quill_test::ListFiles(run.installDir);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::wstring>{L"Quillmere.exe", L"uninst.exe"}));
  EXPECT_TRUE(ParkedFiles(run.tempDir).empty());
  const std::string text = log.Text();
  for (const char* line : {"rollback: restored Quillmere.exe", "rollback: restored uninst.exe",
                           "rollback: 2 files of this run removed, 2 earlier files and folders put back"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(InstallTask, AFileThatStaysLockedFailsTheInstallAndTheLogSaysWhy) {
  InstallRun run(L"locked");
  LogRun log(run);
  const std::wstring target = run.installDir + L"data.bin";
  WriteBytes(target, "old data");
  {
    HeldProcess holder(quill_test::TestProgramDir() + L"held_program.exe",
                       L"lock \"" + target + L"\"", L"quill-install-locked");
    ASSERT_TRUE(holder.started());
    run.Run(L"update.zip");
  }
  // Windows refuses to rename a file opened without delete sharing, so the
  // entry cannot be installed: the install ends as failed without
  // registering anything, and the folder holds what it held before.
  EXPECT_EQ(run.events, std::vector<std::string>{"error/install"});
  EXPECT_EQ(run.failures, std::vector<FailureKind>{FailureKind::kNotWritable});
  EXPECT_EQ(quill_test::ReadFileBytes(target), "old data");
  EXPECT_EQ(quill_test::ListFiles(run.installDir), std::vector<std::wstring>{L"data.bin"});

  const std::string text = log.Text();
  EXPECT_NE(text.find("extract: data.bin failed: write error 32 ("), std::string::npos) << text;
  EXPECT_NE(text.find("outcome: failed, folder not writable"), std::string::npos) << text;
  EXPECT_EQ(text.find("step: uninstall entry"), std::string::npos) << text;
}

TEST(InstallTask, TheLogTellsEachStepAndNoSecret) {
  InstallRun run(L"log");
  LogRun log(run);
  const std::wstring target = run.installDir + L"Quillmere.exe";
  const std::string program = quill_test::ReadFileBytes(quill_test::TestProgramDir() + L"held_program.exe");
  WriteBytes(target, program);
  {
    HeldProcess running(target, L"hold", L"quill-install-log");
    ASSERT_TRUE(running.started());
    run.Run(L"update.zip");
  }
  ASSERT_EQ(run.events, std::vector<std::string>{"succeed/install"});
  const std::string text = log.Text();
  const std::string folder = WideToUtf8(run.installDir);
  for (const std::string& line :
       {"install: folder " + folder, std::string("download: ") + kPackageUrl,
        std::string("extract: 3 entries"), "extract: " + folder + "Quillmere.exe was in use; parked as ",
        std::string("step: delete the package: done"), std::string("step: uninstall entry: done"),
        std::string("step: install record: done"), std::string("step: shortcuts: done"),
        "step: start " + folder + "Quillmere.exe: ", std::string("outcome: installed")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // Started by the desktop's shell, or by the task itself where this test
  // machine has no desktop shell running.
  EXPECT_EQ(text.find("Quillmere.exe: not started"), std::string::npos) << text;
  EXPECT_EQ(text.find(run.context->codes.mid), std::string::npos) << "no device identifier";
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace quill
