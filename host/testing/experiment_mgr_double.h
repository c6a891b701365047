// ExperimentMgrDouble: the host's experiment manager for unit tests. Features live in memory in
// the order they were added, each with a default state that ResetAllFeatures restores.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_EXPERIMENT_MGR_DOUBLE_H_
#define HOST_TESTING_EXPERIMENT_MGR_DOUBLE_H_

#include <string>
#include <utility>
#include <vector>

#include "experiment/experiment_mgr.h"

namespace host::testing {

class ExperimentMgrDouble : public ExperimentFramework::IExperimentMgr {
 public:
  // One SetFeatureEnabled call, as recorded.
  struct SetCall {
    std::string key;
    bool enabled;
  };

  // Adds a feature in its default state.
  void AddFeature(ExperimentFramework::ExperimentFeature feature);

  // ExperimentFramework::IExperimentMgr
  bool SetFeatureEnabled(const std::string& key, bool enabled) override;
  void GetFeatureList(std::vector<ExperimentFramework::ExperimentFeature>* features) override;
  void ResetAllFeatures() override;

  const std::vector<SetCall>& set_calls() const { return set_calls_; }
  int reset_calls() const { return reset_calls_; }

 private:
  struct Feature {
    ExperimentFramework::ExperimentFeature current;
    bool default_enabled;
  };

  std::vector<Feature> features_;
  std::vector<SetCall> set_calls_;
  int reset_calls_ = 0;
};

}  // namespace host::testing

#endif  // HOST_TESTING_EXPERIMENT_MGR_DOUBLE_H_
