// LeafTaskTracker: which leaf tasks the page texts started and have not ended yet, so the
// host knows when the work of its input is done.
//
// A StartDiagnostic text starts the leaves of its task tree ("params.taskId" of a leaf,
// recursively through "params.tasks"). A leaf ends with a message to the page that carries its
// "taskId" and "msg_type" "stop", or with a start error (its "taskId", a non-zero "code", no
// "msg_type"). An answer to the StartDiagnostic call itself (same "jsCallId", no "taskId",
// non-zero "code") means it started nothing.
//
// Thread-safety: main thread only.
#ifndef APP_LEAF_TASK_TRACKER_H_
#define APP_LEAF_TASK_TRACKER_H_

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvo_diag {

class LeafTaskTracker {
 public:
  // A page text on its way to the module.
  void OnPageText(const std::string& text);
  // A message on its way to the page, with or without the "data" wrapper.
  void OnModuleText(const std::string& text);

  bool AllEnded() const { return running_.empty(); }
  std::vector<uint64_t> Running() const;

 private:
  void End(uint64_t task_id);

  std::map<uint64_t, int> running_;                          // task id -> starts not yet ended
  std::map<std::string, std::vector<uint64_t>> started_by_;  // jsCallId -> its leaves
};

}  // namespace korvo_diag

#endif  // APP_LEAF_TASK_TRACKER_H_
