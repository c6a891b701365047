#include "experiment/experiment_mgr.h"

#include "service_slot.h"

namespace {
host::ServiceSlot<ExperimentFramework::IExperimentMgr> g_manager;
}  // namespace

namespace ExperimentFramework {
IExperimentMgr* GetExperimentMgr() { return g_manager.Get(); }
}  // namespace ExperimentFramework

namespace host {
void InstallExperimentMgr(ExperimentFramework::IExperimentMgr* manager) {
  g_manager.Install(manager);
}
}  // namespace host
