#include "stores/app_context_file.h"

#include <string>
#include <utility>
#include <vector>

namespace host::linux_host {
namespace {

using ruv_str_convert::Utf8ToWide;
using ruv_str_convert::WideToUtf8;

void KeepTexts(Json::Value* root, std::vector<JsonFile::Dropped>* dropped) {
  for (const std::string& section : root->getMemberNames()) {
    Json::Value& keys = (*root)[section];
    if (!keys.isObject()) {
      dropped->push_back({section, "a section must be an object of texts"});
      root->removeMember(section);
      continue;
    }
    for (const std::string& key : keys.getMemberNames()) {
      if (keys[key].isString()) continue;
      dropped->push_back({section + "/" + key, "a setting must be a text"});
      keys.removeMember(key);
    }
  }
}

}  // namespace

AppContextFile::AppContextFile(std::string home)
    : home_(std::move(home)), file_(home_ + "/settings.json", KeepTexts), settings_(file_.Load()) {}

Ruv::CStringW AppContextFile::GetHomeFolder() { return Utf8ToWide(home_); }

bool AppContextFile::GetKeyValue(const Ruv::CStringW& key, Ruv::CStringW* value,
                                 const Ruv::CStringW& section) {
  if (value == nullptr) return false;
  if (file_.ChangedOnDisk()) settings_ = file_.Load();
  const Json::Value* keys = FindMember(settings_, WideToUtf8(section));
  const Json::Value* found = keys != nullptr ? FindMember(*keys, WideToUtf8(key)) : nullptr;
  *value = found != nullptr ? Utf8ToWide(found->asString()) : Ruv::CStringW();
  return true;
}

int32_t AppContextFile::SetKeyValue(const Ruv::CStringW& key, const Ruv::CStringW& value,
                                    const Ruv::CStringW& section) {
  const std::string text = WideToUtf8(value);
  const bool saved = file_.Update(
      [&](Json::Value* root) {
        Json::Value& stored = (*root)[WideToUtf8(section)][WideToUtf8(key)];
        if (stored == text) return false;
        stored = text;
        return true;
      },
      &settings_);
  return saved ? 1 : 0;
}

}  // namespace host::linux_host
