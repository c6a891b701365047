#include "experiment_features_file.h"

#include <utility>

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

bool IsFeaturesFile(const Json::Value& root) {
  const Json::Value* features = FindMember(root, "features");
  if (features == nullptr) return root.empty();
  if (!features->isArray()) return false;
  for (const Json::Value& feature : *features) {
    if (!IsFeature(feature)) return false;
  }
  return true;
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

}  // namespace

ExperimentFeaturesFile::ExperimentFeaturesFile(const std::string& home)
    : file_(home + "/" + kFileName, IsFeaturesFile) {
  const Json::Value root = file_.Load();
  features_ = root.isMember("features") ? root["features"] : BuiltInFeatures();
}

bool ExperimentFeaturesFile::SetFeatureEnabled(const std::string& key, bool enabled) {
  Json::Value features = features_;
  for (Json::Value& feature : features) {
    if (feature["key"].asString() != key) continue;
    feature["enabled"] = enabled;
    return Commit(std::move(features));
  }
  return false;
}

void ExperimentFeaturesFile::GetFeatureList(
    std::vector<ExperimentFramework::ExperimentFeature>* features) {
  if (features == nullptr) return;
  for (const Json::Value& feature : features_) {
    features->push_back({feature["key"].asString(), feature["description"].asString(),
                         feature["cloud"].asBool(), feature["enabled"].asBool()});
  }
}

void ExperimentFeaturesFile::ResetAllFeatures() {
  Json::Value features = features_;
  for (Json::Value& feature : features) feature["enabled"] = feature.get("default", false).asBool();
  // A reset that cannot be saved leaves the features as they were, like a failed switch.
  Commit(std::move(features));
}

bool ExperimentFeaturesFile::Commit(Json::Value features) {
  Json::Value root(Json::objectValue);
  root["features"] = features;
  if (!file_.Save(root)) return false;
  features_ = std::move(features);
  return true;
}

}  // namespace host::linux_host
