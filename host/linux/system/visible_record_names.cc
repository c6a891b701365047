#include "system/visible_record_names.h"

namespace host::linux_host {

bool IsVisibleFolderName(const std::string& name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool IsVisibleJsonFileName(const std::string& name) {
  static const std::string kSuffix = ".json";
  return IsVisibleFolderName(name) && name.size() > kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

}  // namespace host::linux_host
