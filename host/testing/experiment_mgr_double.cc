/*
 * Keeps features in insertion order, each with the enabled state it was added with, so
 * ResetAllFeatures can restore it. SetFeatureEnabled logs every call, whether or not a key
 * matches.
 */
#include "experiment_mgr_double.h"

namespace host::testing {

void ExperimentMgrDouble::AddFeature(ExperimentFramework::ExperimentFeature feature) {
  const bool default_enabled = feature.enabled;
  features_.push_back(Feature{std::move(feature), default_enabled});
}

bool ExperimentMgrDouble::SetFeatureEnabled(const std::string& key, bool enabled) {
  set_calls_.push_back(SetCall{key, enabled});
  for (Feature& feature : features_) {
    // Only the first feature with a matching key changes; later duplicates keep their state.
    if (feature.current.key == key) {
      feature.current.enabled = enabled;
      return true;
    }
  }
  return false;
}

void ExperimentMgrDouble::GetFeatureList(
    std::vector<ExperimentFramework::ExperimentFeature>* features) {
  if (features == nullptr) return;
  // Appends to the vector, keeping whatever the caller already had in it.
  for (const Feature& feature : features_) features->push_back(feature.current);
}

void ExperimentMgrDouble::ResetAllFeatures() {
  ++reset_calls_;
  for (Feature& feature : features_) feature.current.enabled = feature.default_enabled;
}

}  // namespace host::testing
