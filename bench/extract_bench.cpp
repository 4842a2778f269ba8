// bench_extract [--reader-only] <archive> <folder>
//
// Extracts every entry of <archive> into <folder> (absolute, created when
// missing) with the installer's ArchiveReader, through the install task's
// first pass (its writer threads included): the name check, the extraction through
// the owner of the install folder's changes (which keeps an earlier file
// aside, so a second run over the same folder measures a reinstall) and the
// size test that picks entries for the retry pass, then the commit; the
// removal of what was kept aside, which the installer does once the outcome
// is out, is timed apart. The
// percent posts to the window are the only part left out. --reader-only
// calls the reader alone (name and extraction) on one thread, to tell its
// share from the task's.
//
// Prints "entries=<n> writers=<n> failed=<n> empty=<n> kept=<n> ms=<until the outcome>
// cleanup_ms=<the removal after it>" and exits 0 when
// every entry came out, 1 otherwise, 2 on bad arguments or an unreadable
// archive.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/file_util.h"
#include "install/archive_reader.h"
#include "install/extract_pass.h"
#include "install/install_changes.h"
#include "install/install_paths.h"

int wmain(int argc, wchar_t** argv) {
  const bool readerOnly = argc == 4 && std::wstring(argv[1]) == L"--reader-only";
  if (argc != 3 && !readerOnly) {
    std::fprintf(stderr, "usage: bench_extract [--reader-only] <archive> <folder>\n");
    return 2;
  }
  const wchar_t* archive = argv[argc - 2];
  std::wstring folder = argv[argc - 1];
  if (folder.empty()) return 2;
  if (folder.back() != L'\\') folder += L'\\';

  LARGE_INTEGER frequency, start, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);

  quill::InstallChanges changes;
  uint32_t error = 0;
  if (!changes.Begin(folder, &error)) {
    std::fprintf(stderr, "cannot make the folder (%u)\n", error);
    return 2;
  }
  quill::ArchiveReader reader;
  if (!reader.Open(archive)) {
    std::fprintf(stderr, "cannot open the archive\n");
    return 2;
  }
  int failed = 0, empty = 0;
  const int count = reader.EntryCount();
  const int writers = readerOnly ? 1 : quill::ExtractionWriters();
  if (readerOnly) {
    for (int i = 0; i < count; ++i)
      if (reader.Extract(i, folder + reader.EntryName(i), changes) != 0) ++failed;
  } else {
    // As the install task's first pass, which stops at a failed entry.
    quill::ExtractEntries(reader, changes, writers, [] { return false; },
                          [&](int i, const quill::EntryOutcome& outcome) {
                            if (!outcome.written || outcome.code != 0) {
                              ++failed;
                              return !outcome.written;
                            }
                            int64_t size = outcome.result.writtenSize;
                            if (size < 0) size = nbase::QueryFileSize(quill::ToFileApiPath(folder + reader.EntryName(i)));
                            if (size == 0) ++empty;
                            return true;
                          });
  }
  reader.Close();
  changes.Commit();

  ::QueryPerformanceCounter(&end);
  changes.CleanUp();
  LARGE_INTEGER cleaned;
  ::QueryPerformanceCounter(&cleaned);
  double ms = static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
  double cleanUpMs = static_cast<double>(cleaned.QuadPart - end.QuadPart) * 1000.0 / frequency.QuadPart;
  std::printf("entries=%d writers=%d failed=%d empty=%d kept=%u ms=%.1f cleanup_ms=%.1f\n", count, writers, failed,
              empty, static_cast<unsigned>(changes.KeptCount()), ms, cleanUpMs);
  return failed == 0 ? 0 : 1;
}
