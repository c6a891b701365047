#include "app_context_file.h"

#include <utility>

namespace host::linux_host {
namespace {

using ruv_str_convert::Utf8ToWide;
using ruv_str_convert::WideToUtf8;

bool IsSectionMap(const Json::Value& root) {
  for (const std::string& section : root.getMemberNames()) {
    const Json::Value& keys = root[section];
    if (!keys.isObject()) return false;
    for (const std::string& key : keys.getMemberNames()) {
      if (!keys[key].isString()) return false;
    }
  }
  return true;
}

}  // namespace

AppContextFile::AppContextFile(std::string home)
    : home_(std::move(home)),
      file_(home_ + "/settings.json", IsSectionMap),
      settings_(file_.Load()) {}

Ruv::CStringW AppContextFile::GetHomeFolder() { return Utf8ToWide(home_); }

bool AppContextFile::GetKeyValue(const Ruv::CStringW& key, Ruv::CStringW* value,
                                 const Ruv::CStringW& section) {
  if (value == nullptr) return false;
  const Json::Value* keys = FindMember(settings_, WideToUtf8(section));
  const Json::Value* found = keys != nullptr ? FindMember(*keys, WideToUtf8(key)) : nullptr;
  *value = found != nullptr ? Utf8ToWide(found->asString()) : Ruv::CStringW();
  return true;
}

int32_t AppContextFile::SetKeyValue(const Ruv::CStringW& key, const Ruv::CStringW& value,
                                    const Ruv::CStringW& section) {
  Json::Value updated = settings_;
  updated[WideToUtf8(section)][WideToUtf8(key)] = WideToUtf8(value);
  if (!file_.Save(updated)) return 0;
  settings_ = std::move(updated);
  return 1;
}

}  // namespace host::linux_host
