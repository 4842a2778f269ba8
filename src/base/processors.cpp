#include "base/processors.h"

#include <windows.h>

namespace nbase {

int UsableProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
    for (; process; process &= process - 1) ++count;
  }
  if (count > 0) return count;
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

}  // namespace nbase
