// The task types the page can start, by name and number, and the provider type serving each,
// written once: the enumeration, the name and provider lookups, the network provider's kinds,
// the page's protocol table and doc/protocol.md's table all follow this list, and a test holds
// them to it.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASK_TYPES_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASK_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace diagnostic {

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

// Whether this module has a provider for a task type; the others are answered 106008.
enum class TaskServed : uint8_t { kNoProviderHere, kServed };

// X(enumerator, number, name on the wire, ProviderType, TaskServed); numbers 2 to 30 in order.
#define DIAGNOSTIC_TASK_TYPE_LIST(X)                                                \
  X(kNetTaskNetworkInfo, 2, "networkInfo", kProviderNetwork, kServed)               \
  X(kNetTaskMtr, 3, "mtr", kProviderNetwork, kServed)                               \
  X(kNetTaskWebService, 4, "webservice", kProviderNetwork, kServed)                 \
  X(kNetTaskMultiPing, 5, "multiPing", kProviderNetwork, kServed)                   \
  X(kNetTaskPing, 6, "ping", kProviderNetwork, kServed)                             \
  X(kNetTaskCert, 7, "cert", kProviderNetwork, kServed)                             \
  X(kNetTaskTraceroute, 8, "tr", kProviderNetwork, kServed)                         \
  X(kMockMeeting, 9, "mockMeeting", kProviderMeetingTest, kNoProviderHere)          \
  X(kLiveMeeting, 10, "liveMeeting", kProviderMeetingTest, kNoProviderHere)         \
  X(kMesh, 11, "mesh", kProviderMeshTest, kNoProviderHere)                          \
  X(kGetProductTypes, 12, "getProductTypes", kProviderDataViewer, kServed)          \
  X(kGetFilesList, 13, "getFilesList", kProviderDataViewer, kServed)                \
  X(kGetDetailsByFileId, 14, "getDetailsByFileId", kProviderDataViewer, kServed)    \
  X(kExportDataView, 15, "exportDataView", kProviderDataViewer, kServed)            \
  X(kGetPolicyData, 16, "getPolicyData", kProviderPolicy, kServed)                  \
  X(kReloadPolicy, 17, "reloadPolicy", kProviderPolicy, kServed)                    \
  X(kUpdatePolicy, 18, "updatePolicy", kProviderPolicy, kServed)                    \
  X(kResetPolicy, 19, "resetPolicy", kProviderPolicy, kServed)                      \
  X(kResetAllPolicy, 20, "resetAllPolicy", kProviderPolicy, kServed)                \
  X(kGetPerformanceSummary, 21, "getPerformanceSummary", kProviderWebview, kServed) \
  X(kGetWebviewInfo, 22, "getWebviewInfo", kProviderWebview, kServed)               \
  X(kGetLifecycleData, 23, "getLifecycleData", kProviderLifecycle, kServed)         \
  X(kEnableFeature, 24, "enableFeature", kProviderExperiment, kServed)              \
  X(kGetFeatureList, 25, "getFeatureList", kProviderExperiment, kServed)            \
  X(kResetAllFeature, 26, "resetAllFeature", kProviderExperiment, kServed)          \
  X(kRecordFileList, 27, "recordFileList", kProviderNetRecord, kServed)             \
  X(kRecordFileContent, 28, "recordFileContent", kProviderNetRecord, kServed)       \
  X(kNetTaskMedia, 29, "media", kProviderNetwork, kServed)                          \
  X(kNetTaskCheck, 30, "check", kProviderNetwork, kServed)

// 0 is no task type, 1 a group; the leaf types follow.
enum TaskType : int32_t {
  kTaskTypeUnknown = 0,
  kTaskTypeGroup = 1,
#define DIAGNOSTIC_TASK_TYPE_ENUMERATOR(name, number, wire_name, provider, served) name = number,
  DIAGNOSTIC_TASK_TYPE_LIST(DIAGNOSTIC_TASK_TYPE_ENUMERATOR)
#undef DIAGNOSTIC_TASK_TYPE_ENUMERATOR
};
inline constexpr TaskType kTaskTypeLast = kNetTaskCheck;

struct TaskTypeInfo {
  TaskType type;
  const char* name;  // as the page writes it in "taskType"
  ProviderType provider;
  TaskServed served;
};

// Every leaf task type, in ascending order of number.
inline constexpr TaskTypeInfo kTaskTypes[] = {
#define DIAGNOSTIC_TASK_TYPE_ROW(name, number, wire_name, provider, served) \
  {name, wire_name, provider, TaskServed::served},
    DIAGNOSTIC_TASK_TYPE_LIST(DIAGNOSTIC_TASK_TYPE_ROW)
#undef DIAGNOSTIC_TASK_TYPE_ROW
};

// The number of an exact task type name; kTaskTypeUnknown when it has none.
int32_t TaskTypeFromName(std::string_view name);
// The name of a leaf task type; empty for 0, 1 and numbers above 30.
std::string TaskTypeName(int32_t type);
// The provider type serving a leaf task type; kProviderNone for the others.
int32_t ProviderTypeOfTask(int32_t type);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_TASK_TYPES_H_
