// MediaTasks: the network provider's "media" tasks. Each task runs one media-path probe of the
// network-diagnostic library against the task's "servers" or the account's media servers, and
// turns its records into the page's messages: an update per transport tried ("attempt"), one a
// second while measuring ("progress"), a final "report" with the quality estimate (code 106048
// when no transport carried media), then "stop". Credentials go to the library only; no message
// or log line carries one.
//
// The probe's callback may come on any thread: it only posts a main-thread task holding this
// object weakly and a copy of the record, so a record that outlives the object does nothing.
// Destroying it releases every probe, and no record follows.
//
// Thread-safety: main thread only, apart from that callback.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_TASKS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_TASKS_H_

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "messages/diag_msg.h"
#include "netdiag/media_probe.h"
#include "pt/pt_app_api.h"

namespace diagnostic {

class MediaTasks : public std::enable_shared_from_this<MediaTasks> {
 public:
  using Notify = std::function<void(const std::string& js_call_id, Json::Value& message)>;

  explicit MediaTasks(Notify notify) : notify_(std::move(notify)) {}
  ~MediaTasks();
  MediaTasks(const MediaTasks&) = delete;
  MediaTasks& operator=(const MediaTasks&) = delete;

  // Starts `task`; a result code: 106032 for parameters out of range or of the wrong type,
  // 106047 when no server is known (`app` may be null), 106033 without the library.
  uint32_t Start(const std::string& js_call_id, const StartTaskHeader& task, pt::ITLPTAppAPI* app);
  // Ends the task's probe if it is one of ours.
  void Stop(uint64_t task_id);

 private:
  struct Run {
    std::string js_call_id;
    Json::Value header;  // taskId, context, taskType
    IMediaProbe* probe = nullptr;
    MediaProbeSettings settings;  // as started; the credentials stay here
  };

  void OnRecord(uint64_t task_id, const MediaProbeRecord& record);
  void Send(const Run& run, Json::Value payload, const char* msg_type, uint32_t code);

  const Notify notify_;
  std::map<uint64_t, Run> runs_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PROVIDERS_MEDIA_TASKS_H_
