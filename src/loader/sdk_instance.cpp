#include "loader/sdk_instance.h"

#include <cstdio>

namespace quill {

SDKInstance::SDKInstance() : SDKInstance(&::GetProcAddress) {}

SDKInstance::SDKInstance(ProcLookup lookup)
    : resolver_([](const std::string&) -> void* { return nullptr; }), lookup_(lookup) {}

SDKInstance::~SDKInstance() = default;

bool SDKInstance::LoadSdk(const char* path) {
  if (!path) return false;
  module_ = ::LoadLibraryA(path);
  if (!module_) {
    DWORD error = ::GetLastError();
    // Not printf: flowtally.dll would link the run-time's printf, about
    // 28 KB, for this line alone.
    std::fputs(("LoadLibraryA error: " + std::to_string(error) + "\n").c_str(), stdout);
    std::fflush(stdout);
    return false;
  }
  resolver_ = [this](const std::string& name) -> void* {
    return reinterpret_cast<void*>(lookup_(module_, name.c_str()));
  };
  return true;
}

void* SDKInstance::GetFunction(const std::string& name) {
  std::lock_guard<std::mutex> hold(cacheLock_);
  auto cached = functionCache_.find(name);
  if (cached != functionCache_.end()) return cached->second;
  if (!resolver_) return nullptr;
  void* address = resolver_(name);
  if (address) functionCache_.emplace(name, address);
  return address;
}

SDKInstance& GetSdkInstance() {
  static SDKInstance instance;
  return instance;
}

}  // namespace quill
