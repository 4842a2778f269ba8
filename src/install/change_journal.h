// The journal of an installation's changes to its install folder: one text
// line per change, appended as the changes happen, so that a run killed
// half-way can be undone by the next one. Pure logic: no Windows headers, so
// the parser, which reads a file any program of the user could have written,
// also builds natively for fuzzing.
//
//   quillsetup journal 1
//   root<TAB>created                  the install folder was made by the run
//   parent<TAB><absolute folder>      a missing parent of it, made by the run
//   keep<TAB><relative folder>        where existing files are kept aside
//   folder<TAB><relative folder>      a folder the run made
//   file<TAB><relative file>          a file the run made where none was
//   park<TAB><relative file><TAB><relative renamed><TAB><absolute parked>
//                                     a file in use moved out of the way
//   commit                            the installation is complete
//
// Relative paths are relative to the install folder; a file kept aside
// stands in the keep folder under its own relative path, so the keep folder
// itself says what goes back where.
#pragma once

#include <string>
#include <vector>

namespace quill {

struct JournalRecord {
  enum class Kind { kRootCreated, kParentCreated, kKeepFolder, kFolder, kFile, kPark, kCommit };
  Kind kind;
  std::wstring path;     // relative, or absolute for kParentCreated
  std::wstring renamed;  // kPark: relative, where the file was first renamed
  std::wstring parked;   // kPark: absolute, where it was moved then
};

// The first line of every journal.
extern const char kJournalHeader[];

// The line of `record`, UTF-8, ending with a newline; empty when a path
// holds a character that no file name may hold (a control character).
std::string FormatJournalRecord(const JournalRecord& record);

// The records of a journal's text, in order. Reading stops at the first line
// that is not a well-formed record (a line cut short by a crash is the usual
// one), so a damaged journal yields its sound beginning. Relative paths that
// could leave the install folder are refused the same way. False when the
// text does not begin with the header.
bool ParseJournal(const std::string& text, std::vector<JournalRecord>* records);

}  // namespace quill
