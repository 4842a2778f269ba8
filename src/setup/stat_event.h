// The installer's binding to the telemetry library: every event goes through
// SendStatEvent to the export "tongji" of flowtally.dll.
#pragma once

#include <string>

namespace quill {

// Loads flowtally.dll on first use from the installer's own folder (never the
// current directory), looks up "tongji" on every call and calls it with the
// five texts in this order. A missing library or export drops the event
// silently; the next event tries to load the library again. Any thread.
void SendStatEvent(const std::string& appid, const std::string& node, const std::string& fathernode,
                   const std::string& pos, const std::string& appver);

// Loads the library as the first event would, without calling it. Any thread.
void LoadStatModule();

// Makes sure the process-wide module handle of the library exists (it starts
// out null); the installer window calls it when it is constructed.
void TouchStatModule();

}  // namespace quill
