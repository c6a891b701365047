// The task types the page can start, by name and number, and the provider type serving each.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASK_TYPES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASK_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace diagnostic {

inline constexpr int32_t kTaskTypeUnknown = 0;
inline constexpr int32_t kTaskTypeGroup = 1;
inline constexpr int32_t kTaskTypeLast = 28;

// The leaf task types that providers of this module serve (numbers 12 to 28).
enum DataTaskType : int32_t {
  kGetProductTypes = 12,
  kGetFilesList = 13,
  kGetDetailsByFileId = 14,
  kExportDataView = 15,
  kGetPolicyData = 16,
  kReloadPolicy = 17,
  kUpdatePolicy = 18,
  kResetPolicy = 19,
  kResetAllPolicy = 20,
  kGetPerformanceSummary = 21,
  kGetWebviewInfo = 22,
  kGetLifecycleData = 23,
  kEnableFeature = 24,
  kGetFeatureList = 25,
  kResetAllFeature = 26,
  kRecordFileList = 27,
  kRecordFileContent = 28,
};

enum ProviderType : int32_t {
  kProviderNone = 0,
  kProviderNetwork = 1,
  kProviderMeetingTest = 2,
  kProviderMeshTest = 3,
  kProviderDataViewer = 4,
  kProviderPolicy = 5,
  kProviderWebview = 6,
  kProviderLifecycle = 7,
  kProviderExperiment = 8,
  kProviderNetRecord = 9,
};
inline constexpr int32_t kProviderTypeFirst = kProviderNetwork;
inline constexpr int32_t kProviderTypeLast = kProviderNetRecord;

// The number of an exact task type name; kTaskTypeUnknown when it has none.
int32_t TaskTypeFromName(std::string_view name);
// The name of a leaf task type; empty for 0, 1 and numbers above 28.
std::string TaskTypeName(int32_t type);
// The provider type serving a leaf task type; kProviderNone for the others.
int32_t ProviderTypeOfTask(int32_t type);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASK_TYPES_H_
