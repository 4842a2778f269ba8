// Paths of installed files: joining entry names safely to the install folder
// and reaching paths longer than MAX_PATH.
#pragma once

#include <string>

namespace quill {

// The form of an absolute path that the wide file functions accept at any
// length: unchanged below MAX_PATH, else the "\\?\" form with every slash
// turned into a backslash. Callers pass only paths whose steps were checked
// (no "." or ".." steps), which that form requires.
std::wstring ToFileApiPath(const std::wstring& path);

// Whether `target`, resolved the way Windows resolves it, lies strictly
// inside `folder` (an absolute folder path ending with a backslash). Device
// names such as "nul" resolve outside and so are refused.
bool ResolvesInside(const std::wstring& folder, const std::wstring& target);

// What stands at a path that the installer is about to write, replace, move
// or delete in a folder that other programs can write too.
enum class PathKind {
  kMissing,  // nothing there
  kPlain,    // a file or folder that is where its path says
  kLink,     // a link, or something that resolves elsewhere: never followed
};

// Judges `path` on a handle opened to it, not by its name: it is a link when
// the system reports a reparse point or resolves the open path to another
// place than `expectedFinal` (the final path the folders above it resolve
// to, followed by its own steps; empty to skip that comparison). A name that
// exists but cannot be opened at all (a link to nothing) counts as a link.
PathKind JudgePath(const std::wstring& path, const std::wstring& expectedFinal);

// Where the system resolves the existing `path` to, without a trailing
// separator, as a text to compare only (the volume's serial number and the
// path on that volume); a step below it is joined with a backslash. Empty
// where the system cannot tell (before Vista) or the path cannot be opened.
std::wstring FinalPathOf(const std::wstring& path);

// Where `path` resolves to when no link stands at its own name: the final
// path of its folder (FinalPathOf) followed by its last step; empty when
// that is unknown. What JudgePath and IsOpenAt compare with for a path whose
// folder is taken as it is.
std::wstring ExpectedFinalPath(const std::wstring& path);

// Whether the open file or folder `handle` is what lies at `expectedFinal`
// and not a link: the same judgement as JudgePath, on a handle the caller
// already holds (so nothing can be swapped in between). Needs a handle with
// FILE_READ_ATTRIBUTES access.
bool IsOpenAt(void* handle, const std::wstring& expectedFinal);

// Whether a file or folder with these attributes is a link. A reparse point
// is one only when its tag is a name surrogate (symbolic link, junction and
// their kin, which name another place); other reparse points hold the data
// themselves: files compressed by the system (WOF), cloud placeholders,
// deduplicated files. A reparse point whose tag is not known counts as a link.
bool IsLinkByAttributes(unsigned long attributes, bool tagKnown, unsigned long reparseTag);

// The Windows error for "a link stands in the way" (ERROR_STOPPED_ON_SYMLINK).
constexpr unsigned long kErrorLinkInTheWay = 681;

}  // namespace quill
