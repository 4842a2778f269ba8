/*
 * Converts change records to lines of tab-separated UTF-8 fields and back. For writing,
 * FormatJournalRecord takes the first field from KindWord and passes each path through AppendUtf8.
 * For reading, ParseJournal cuts the text at newlines, checks the header and gives each further
 * line to ParseLine, which splits it, decodes it strictly and accepts a path only in the form its
 * kind needs. Tabs and newlines can serve as separators without escaping because both directions
 * refuse control characters inside a path. A new kind has to be added to KindWord,
 * FormatJournalRecord and ParseLine together.
 */
#include "install/change_journal.h"

#include <cstdint>

#include "install/entry_name.h"

namespace quill {

// Stands here without a newline, since ParseJournal compares it with a line whose newline is
// already cut off.
const char kJournalHeader[] = "quillsetup journal 1";

namespace {

// Wide texts are UTF-16 code units here as on Windows; the conversions are
// spelled out so that this file needs no system calls.
bool AppendUtf8(const std::wstring& text, std::string* out) {
  for (size_t i = 0; i < text.size(); ++i) {
    // The mask keeps one 16-bit unit even where wchar_t is wider or signed, as in a native build.
    uint32_t c = static_cast<uint32_t>(text[i]) & 0xFFFF;
    if (c < 0x20 || c == 0x7F) return false;  // no file name holds one
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The extra ++i then skips the low half.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      *out += static_cast<char>(c);
    } else if (c < 0x800) {
      *out += static_cast<char>(0xC0 | (c >> 6));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out += static_cast<char>(0xE0 | (c >> 12));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (c >> 18));
      *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

// Strict: overlong forms, stray continuation bytes and control characters
// are refused.
bool DecodeUtf8(const std::string& text, std::wstring* out) {
  out->clear();
  for (size_t i = 0; i < text.size();) {
    uint8_t b = static_cast<uint8_t>(text[i]);
    uint32_t c;
    size_t extra;
    if (b < 0x80) {
      c = b, extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, extra = 3;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its bytes are read: E2 82 needs
    // two more bytes after the first, and 0 + 2 >= 2.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      uint8_t next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // The smallest value for each length rules out overlong forms. C0 AF would decode to 0x2F, a
    // slash in a second spelling, but 0x2F is below 0x80 and is refused.
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if (c < 0x20 || c == 0x7F) return false;
    if (c >= 0x10000) {
      c -= 0x10000;
      *out += static_cast<wchar_t>(0xD800 + (c >> 10));
      *out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      *out += static_cast<wchar_t>(c);
    }
    i += extra + 1;
  }
  return true;
}

const char* KindWord(JournalRecord::Kind kind) {
  switch (kind) {
    case JournalRecord::Kind::kRootCreated: return "root";
    case JournalRecord::Kind::kParentCreated: return "parent";
    case JournalRecord::Kind::kKeepFolder: return "keep";
    case JournalRecord::Kind::kFolder: return "folder";
    case JournalRecord::Kind::kFile: return "file";
    case JournalRecord::Kind::kPark: return "park";
    case JournalRecord::Kind::kCommit: return "commit";
  }
  return "";
}

// Yields one field more than there are tabs, so even an empty line gives one field and ParseLine
// may read fields[0] unchecked. Doubled or trailing tabs give empty fields, which ParseLine
// refuses.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A relative path that stays inside the folder it is joined to.
bool IsInsidePath(const std::wstring& path) {
  // Both tests are needed: "\x" passes IsSafeEntryName, as an empty step is allowed there, but
  // cleaning turns it into "x", so the comparison refuses it.
  return IsSafeEntryName(path) && CleanEntryName(path) == path;
}

// An absolute path of the drive-letter form, with no step that leaves it.
bool IsAbsolutePath(const std::wstring& path) {
  // At least one character must follow the root, so "C:\" alone is refused while "C:\a" goes on
  // with "a". The rest may hold no further colon.
  if (path.size() < 4 || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return false;
  wchar_t drive = path[0];
  if (!((drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z'))) return false;
  return IsInsidePath(path.substr(3));
}

// Returns true only for a complete, valid record. After false, `record` may be partly filled and
// must not be used.
bool ParseLine(const std::string& line, JournalRecord* record) {
  std::vector<std::string> fields = SplitTabs(line);
  const std::string& word = fields[0];
  std::vector<std::wstring> paths(fields.size() - 1);
  for (size_t i = 1; i < fields.size(); ++i)
    if (fields[i].empty() || !DecodeUtf8(fields[i], &paths[i - 1])) return false;
  *record = JournalRecord{};
  if (word == "commit" && paths.empty()) {
    record->kind = JournalRecord::Kind::kCommit;
    return true;
  }
  if (word == "root" && paths.size() == 1 && paths[0] == L"created") {
    record->kind = JournalRecord::Kind::kRootCreated;
    return true;
  }
  if (word == "parent" && paths.size() == 1 && IsAbsolutePath(paths[0])) {
    record->kind = JournalRecord::Kind::kParentCreated;
    record->path = paths[0];
    return true;
  }
  if (word == "park" && paths.size() == 3 && IsInsidePath(paths[0]) && IsInsidePath(paths[1]) &&
      IsAbsolutePath(paths[2])) {
    record->kind = JournalRecord::Kind::kPark;
    record->path = paths[0];
    record->renamed = paths[1];
    record->parked = paths[2];
    return true;
  }
  // Lines that matched no form above arrive here too, such as "commit" with a path or "parent"
  // with a relative one; the final else refuses those words even when their single path is
  // acceptable.
  if (paths.size() != 1 || !IsInsidePath(paths[0])) return false;
  record->path = paths[0];
  if (word == "keep") {
    record->kind = JournalRecord::Kind::kKeepFolder;
  } else if (word == "folder") {
    record->kind = JournalRecord::Kind::kFolder;
  } else if (word == "file") {
    record->kind = JournalRecord::Kind::kFile;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string FormatJournalRecord(const JournalRecord& record) {
  std::string line = KindWord(record.kind);
  auto add = [&line](const std::wstring& path) {
    line += '\t';
    return AppendUtf8(path, &line);
  };
  bool ok = true;
  switch (record.kind) {
    case JournalRecord::Kind::kCommit: break;
    case JournalRecord::Kind::kRootCreated: ok = add(L"created"); break;
    // The order is fixed: ParseLine reads the three paths by position.
    case JournalRecord::Kind::kPark: ok = add(record.path) && add(record.renamed) && add(record.parked); break;
    default: ok = add(record.path); break;
  }
  // One refused path drops the whole line, so a half-built record is never returned; callers have
  // to check for the empty string.
  if (!ok) return {};
  return line + '\n';
}

bool ParseJournal(const std::string& text, std::vector<JournalRecord>* records) {
  records->clear();
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A record counts only with its newline. After the header, "file<TAB>a" with a newline and
    // then "commit" without one yields the file record alone, so the installation does not pass
    // for complete.
    if (end == std::string::npos) break;  // the last line was cut short
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kJournalHeader) return false;
      first = false;
      continue;
    }
    JournalRecord record;
    // Stopping here still returns true with the records read so far; later lines are not tried,
    // even if they are well formed.
    if (!ParseLine(line, &record)) break;
    records->push_back(record);
  }
  // Still true for `first` when the text is empty or its header line has no newline, and both
  // count as no journal.
  return !first;
}

}  // namespace quill
