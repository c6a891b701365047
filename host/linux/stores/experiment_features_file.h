// ExperimentFeaturesFile: the host's experiment manager, the client's experiment features kept
// in <home>/experiments.json as
//   {"features": [{"key": "newChatLayout", "description": "...", "cloud": false,
//                  "enabled": true, "default": false}, ...]}
// in the order listed. Without the file the client's built-in features are used (and the file
// is written at the first change). "enabled" is the current state, "default" what a reset
// restores; a missing "default" is false.
//
// Thread-safety: main thread only.
#ifndef HOST_LINUX_EXPERIMENT_FEATURES_FILE_H_
#define HOST_LINUX_EXPERIMENT_FEATURES_FILE_H_

#include <json/json.h>

#include <functional>
#include <string>
#include <vector>

#include "experiment/experiment_mgr.h"
#include "stores/json_file.h"

namespace host::linux_host {

class ExperimentFeaturesFile : public ExperimentFramework::IExperimentMgr {
 public:
  // Reads the features of `home`, which must exist.
  explicit ExperimentFeaturesFile(const std::string& home);

  // False for an unknown key or when the change cannot be saved (it is then not made).
  bool SetFeatureEnabled(const std::string& key, bool enabled) override;
  void GetFeatureList(std::vector<ExperimentFramework::ExperimentFeature>* features) override;
  void ResetAllFeatures() override;

 private:
  // Applies `change` (false: nothing to write) to the features the file holds now and saves
  // them; the features kept afterwards are what the file holds. False when saving failed.
  bool Commit(const std::function<bool(Json::Value* features)>& change);

  const JsonFile file_;
  Json::Value features_;  // the array under "features"
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_EXPERIMENT_FEATURES_FILE_H_
