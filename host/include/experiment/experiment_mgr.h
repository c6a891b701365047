// The host's experiment manager: the client's experiment features, each on or off, some of
// them controlled by the cloud.
//
// Thread-safety: main thread only.
#ifndef HOST_INCLUDE_EXPERIMENT_EXPERIMENT_MGR_H_
#define HOST_INCLUDE_EXPERIMENT_EXPERIMENT_MGR_H_

#include <string>
#include <vector>

namespace ExperimentFramework {

struct ExperimentFeature {
  std::string key;
  std::string description;
  bool cloudControlled = false;
  bool enabled = false;
};

class IExperimentMgr {
 public:
  virtual ~IExperimentMgr() = default;
  // Switches one feature; false for an unknown key or when the change cannot be kept.
  virtual bool SetFeatureEnabled(const std::string& key, bool enabled) = 0;  // slot 3
  // Every feature, in the manager's order.
  virtual void GetFeatureList(std::vector<ExperimentFeature>* features) = 0;  // slot 4
  // Puts every feature back to its default state.
  virtual void ResetAllFeatures() = 0;  // slot 5
};

// The installed manager, or null.
IExperimentMgr* GetExperimentMgr();

}  // namespace ExperimentFramework

namespace host {
// For the program that provides the manager. Not owned; null uninstalls.
void InstallExperimentMgr(ExperimentFramework::IExperimentMgr* manager);
}  // namespace host

#endif  // HOST_INCLUDE_EXPERIMENT_EXPERIMENT_MGR_H_
