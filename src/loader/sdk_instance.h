// SDKInstance: one run-time DLL loaded by path, its exports bound by name
// through a cache. The DLL is never unloaded: callbacks it holds may still
// run while the process ends.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quill {

class SDKInstance {
 public:
  using ProcLookup = FARPROC(WINAPI*)(HMODULE, LPCSTR);

  SDKInstance();
  // `lookup` replaces GetProcAddress for the bound resolver (for tests).
  explicit SDKInstance(ProcLookup lookup);
  SDKInstance(const SDKInstance&) = delete;
  SDKInstance& operator=(const SDKInstance&) = delete;
  virtual ~SDKInstance();

  // Loads the DLL with LoadLibraryA. On failure writes "LoadLibraryA error: "
  // and the error code to standard output. Call at most once, before any
  // lookup.
  bool LoadSdk(const char* path);

  // The export's address, or null. Found names are cached (one resolution
  // each); names not found are asked again every time. Thread-safe.
  void* GetFunction(const std::string& name);

  template <typename Fn>
  Fn Get(const std::string& name) {
    return reinterpret_cast<Fn>(GetFunction(name));
  }

  HMODULE module() const { return module_; }

 private:
  // Not owned in the unloading sense: the module stays mapped until exit.
  HMODULE module_ = nullptr;
  std::mutex cacheLock_;
  std::map<std::string, void*> functionCache_;
  std::function<void*(const std::string&)> resolver_;
  ProcLookup lookup_;
};

// The installer's one process-wide instance, created on first use.
SDKInstance& GetSdkInstance();

}  // namespace quill
