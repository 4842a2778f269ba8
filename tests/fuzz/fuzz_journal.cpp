// Fuzzes the journal parser on arbitrary text: a journal is a file in a
// folder that the user's ordinary programs can write, and the elevated
// installer acts on what it reads. Every relative path it accepts stays in
// the install folder, every absolute one has a drive and no parent step, and
// what it accepts reads back the same once written again.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "install/change_journal.h"
#include "windows_path_rules.h"

namespace {

[[noreturn]] void Violated(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

void CheckRelative(const std::wstring& path) {
  if (!quill_fuzz::StaysInsideFolder(path)) Violated("accepted a relative path that leaves the folder");
}

void CheckAbsolute(const std::wstring& path) {
  if (path.size() < 4 || path[1] != L':') Violated("accepted an absolute path without a drive");
  CheckRelative(path.substr(3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<quill::JournalRecord> records;
  if (!quill::ParseJournal(text, &records)) return 0;
  std::string again = std::string(quill::kJournalHeader) + "\n";
  for (const quill::JournalRecord& record : records) {
    switch (record.kind) {
      case quill::JournalRecord::Kind::kParentCreated: CheckAbsolute(record.path); break;
      case quill::JournalRecord::Kind::kPark:
        CheckRelative(record.path);
        CheckRelative(record.renamed);
        CheckAbsolute(record.parked);
        break;
      case quill::JournalRecord::Kind::kKeepFolder:
      case quill::JournalRecord::Kind::kFolder:
      case quill::JournalRecord::Kind::kFile: CheckRelative(record.path); break;
      case quill::JournalRecord::Kind::kRootCreated:
      case quill::JournalRecord::Kind::kCommit: break;
    }
    std::string line = quill::FormatJournalRecord(record);
    if (line.empty()) Violated("an accepted record cannot be written again");
    again += line;
  }
  std::vector<quill::JournalRecord> reread;
  if (!quill::ParseJournal(again, &reread) || reread.size() != records.size()) Violated("no round trip");
  for (size_t i = 0; i < records.size(); ++i) {
    if (reread[i].kind != records[i].kind || reread[i].path != records[i].path ||
        reread[i].renamed != records[i].renamed || reread[i].parked != records[i].parked)
      Violated("a record changed on its round trip");
  }
  return 0;
}
