#include "setup/device_mark.h"

#include <windows.h>

#include "base/md5.h"
#include "base/string_util.h"
#include "profile/profile.h"
#include "util/registry.h"
#include "util/stamp.h"

namespace quill {

std::string LoadOrCreateDeviceMark() {
  std::string mark;
  ReadRegString(HKEY_CURRENT_USER, kMakerKey, kDeviceMarkValue, &mark);
  if (!mark.empty()) return mark;
  std::string seed = nbase::FormatString("%s%s%d", NewGuidText().c_str(), MakeTimeStamp().c_str(),
                                         static_cast<int>(::GetTickCount()));
  mark = nbase::Md5Hex(seed);
  // A failed write only means the next run makes another mark.
  WriteRegString(HKEY_CURRENT_USER, kMakerKey, kDeviceMarkValue, mark);
  return mark;
}

}  // namespace quill
