#include "stores/experiment_features_file.h"

#include <string>
#include <utility>
#include <vector>

namespace host::linux_host {
namespace {

constexpr char kFileName[] = "experiments.json";

struct BuiltInFeature {
  const char* key;
  const char* description;
  bool cloud;
  bool enabled;
};

// The client's own experiments, as shipped.
constexpr BuiltInFeature kBuiltInFeatures[] = {
    {"newChatLayout", "Compact chat layout with threaded replies", false, false},
    {"fastMeetingJoin", "Join meetings before the audio device is ready", true, true},
    {"hardwareVideoDecode", "Decode incoming video on the GPU", false, true},
    {"webviewPrefetch", "Load embedded apps before they are opened", true, false},
};

bool IsFeature(const Json::Value& feature) {
  return feature.isObject() && feature["key"].isString() && !feature["key"].asString().empty() &&
         (!feature.isMember("description") || feature["description"].isString()) &&
         (!feature.isMember("cloud") || feature["cloud"].isBool()) &&
         (!feature.isMember("enabled") || feature["enabled"].isBool()) &&
         (!feature.isMember("default") || feature["default"].isBool());
}

void KeepFeatures(Json::Value* root, std::vector<JsonFile::Dropped>* dropped) {
  for (const std::string& member : root->getMemberNames()) {
    if (member == "features" && (*root)[member].isArray()) continue;
    dropped->push_back({member, member == "features" ? "the features must be an array"
                                                     : "not a member of this file"});
    root->removeMember(member);
  }
  const Json::Value* features = FindMember(*root, "features");
  if (features == nullptr) return;
  Json::Value kept(Json::arrayValue);
  for (Json::ArrayIndex i = 0; i < features->size(); ++i) {
    if (IsFeature((*features)[i])) {
      kept.append((*features)[i]);
    } else {
      dropped->push_back({"features/" + std::to_string(i),
                          "a feature needs a \"key\" text; \"description\" is a text, "
                          "\"cloud\", \"enabled\" and \"default\" are true or false"});
    }
  }
  (*root)["features"] = std::move(kept);
}

Json::Value BuiltInFeatures() {
  Json::Value features(Json::arrayValue);
  for (const BuiltInFeature& builtin : kBuiltInFeatures) {
    Json::Value feature(Json::objectValue);
    feature["key"] = builtin.key;
    feature["description"] = builtin.description;
    feature["cloud"] = builtin.cloud;
    feature["enabled"] = builtin.enabled;
    feature["default"] = builtin.enabled;
    features.append(std::move(feature));
  }
  return features;
}

Json::Value FeaturesOf(const Json::Value& root) {
  const Json::Value* features = FindMember(root, "features");
  return features != nullptr ? *features : BuiltInFeatures();
}

}  // namespace

ExperimentFeaturesFile::ExperimentFeaturesFile(const std::string& home)
    : file_(home + "/" + kFileName, KeepFeatures) {
  features_ = FeaturesOf(file_.Load());
}

bool ExperimentFeaturesFile::SetFeatureEnabled(const std::string& key, bool enabled) {
  bool known = false;
  const bool saved = Commit([&](Json::Value* features) {
    for (Json::Value& feature : *features) {
      if (feature["key"].asString() != key) continue;
      known = true;
      if (feature["enabled"] == enabled) return false;
      feature["enabled"] = enabled;
      return true;
    }
    return false;
  });
  return saved && known;
}

void ExperimentFeaturesFile::GetFeatureList(
    std::vector<ExperimentFramework::ExperimentFeature>* features) {
  if (features == nullptr) return;
  if (file_.ChangedOnDisk()) features_ = FeaturesOf(file_.Load());
  for (const Json::Value& feature : features_) {
    features->push_back({feature["key"].asString(), feature["description"].asString(),
                         feature["cloud"].asBool(), feature["enabled"].asBool()});
  }
}

void ExperimentFeaturesFile::ResetAllFeatures() {
  // A reset that cannot be saved leaves the features as they were, like a failed switch.
  Commit([](Json::Value* features) {
    bool changed = false;
    for (Json::Value& feature : *features) {
      const bool reset = feature.get("default", false).asBool();
      changed = changed || feature["enabled"] != reset;
      feature["enabled"] = reset;
    }
    return changed;
  });
}

bool ExperimentFeaturesFile::Commit(const std::function<bool(Json::Value* features)>& change) {
  Json::Value root;
  const bool saved = file_.Update(
      [&](Json::Value* stored) {
        // Without a file the built-in features are the starting point of the first change.
        if (!stored->isMember("features")) (*stored)["features"] = BuiltInFeatures();
        return change(&(*stored)["features"]);
      },
      &root);
  features_ = FeaturesOf(root);
  return saved;
}

}  // namespace host::linux_host
