#include "diagnostic_task_types.h"

#include <array>

namespace diagnostic {
namespace {

struct TaskTypeRow {
  const char* name;
  int32_t provider;
};

// Indexed by task type number; rows 0 and 1 have no name.
constexpr std::array<TaskTypeRow, kTaskTypeLast + 1> kTaskTypes = {{
    {"", kProviderNone},
    {"", kProviderNone},
    {"networkInfo", kProviderNetwork},
    {"mtr", kProviderNetwork},
    {"webservice", kProviderNetwork},
    {"multiPing", kProviderNetwork},
    {"ping", kProviderNetwork},
    {"cert", kProviderNetwork},
    {"tr", kProviderNetwork},
    {"mockMeeting", kProviderMeetingTest},
    {"liveMeeting", kProviderMeetingTest},
    {"mesh", kProviderMeshTest},
    {"getProductTypes", kProviderDataViewer},
    {"getFilesList", kProviderDataViewer},
    {"getDetailsByFileId", kProviderDataViewer},
    {"exportDataView", kProviderDataViewer},
    {"getPolicyData", kProviderPolicy},
    {"reloadPolicy", kProviderPolicy},
    {"updatePolicy", kProviderPolicy},
    {"resetPolicy", kProviderPolicy},
    {"resetAllPolicy", kProviderPolicy},
    {"getPerformanceSummary", kProviderWebview},
    {"getWebviewInfo", kProviderWebview},
    {"getLifecycleData", kProviderLifecycle},
    {"enableFeature", kProviderExperiment},
    {"getFeatureList", kProviderExperiment},
    {"resetAllFeature", kProviderExperiment},
    {"recordFileList", kProviderNetRecord},
    {"recordFileContent", kProviderNetRecord},
}};

bool IsLeafType(int32_t type) { return type > kTaskTypeGroup && type <= kTaskTypeLast; }

}  // namespace

int32_t TaskTypeFromName(std::string_view name) {
  for (int32_t type = kTaskTypeGroup + 1; type <= kTaskTypeLast; ++type) {
    if (name == kTaskTypes[type].name) return type;
  }
  return kTaskTypeUnknown;
}

std::string TaskTypeName(int32_t type) { return IsLeafType(type) ? kTaskTypes[type].name : ""; }

int32_t ProviderTypeOfTask(int32_t type) {
  return IsLeafType(type) ? kTaskTypes[type].provider : kProviderNone;
}

}  // namespace diagnostic
