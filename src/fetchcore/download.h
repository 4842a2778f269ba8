// File downloads over HTTPS, each on a thread of the component.
#pragma once

#include "loader/http_api.h"

namespace fetchcore {

// Copies the texts and starts the download: on the statistics sender's
// thread when that thread has sent what it holds within a moment (the call
// waits that long at most), else on a new thread. Returns 0 when started,
// else a Win32 error (then `done`, when given, has been called once with
// it). The thread writes a temporary file beside the target, renames it
// to the target once the whole content is there, then calls `done` exactly
// once; a failed download leaves no file of its own behind.
int StartDownload(const char* url, const char* targetPath, HttpDoneCallback done, HttpProgressCallback progress,
                  void* context);

// What the download that ended last reported; kept for callers that want to
// say why it failed.
struct DownloadResult {
  unsigned error = 0;       // Win32/WinHTTP error, 0 when none
  unsigned httpStatus = 0;  // status of the last answer, 0 when none came
  long long received = 0;   // bytes of content taken in
};

// False while no download has ended in this process.
bool LastDownloadResult(DownloadResult* result);

}  // namespace fetchcore
