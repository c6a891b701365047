// EventDataFolder: the telemetry component's event data on Linux, a folder of event files
// under the host's home:
//
//   <home>/telemetry/<product type>/<file>.json
//
// Product types are the visible sub-folders; event files are the visible "*.json" files in
// them (see visible_record_names.h); nothing else is listed, read or announced. A file's id
// is "<product type>/<file name>", its time the file's modification time in whole seconds
// since the epoch, as `stat` shows it. File lists are newest first, paged from page 1.
// Answers (file lists and contents) are delivered through the main thread's task queue,
// never inside the request. A file written or moved into a product folder is announced as a
// new event; the folders are watched with inotify through the loop's fd watch.
// The folder is never created here: until it appears the home is watched for it.
//
// Ownership: the delegate is not owned. Destroying the folder tells the delegate
// (onAccessorReleased) and drops answers still queued.
//
// Thread-safety: main thread only.
#ifndef HOST_LINUX_EVENT_DATA_FOLDER_H_
#define HOST_LINUX_EVENT_DATA_FOLDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "telemetry/event_data_accessor.h"

namespace host::linux_host {

class EventDataFolder : public ns_korvo_telemetry::IEventDataAccessor,
                        public ns_korvo_telemetry::ITelemetryAgent {
 public:
  // Calls the callback on the main thread whenever the fd is readable / stops that.
  using WatchFd = std::function<void(int fd, std::function<void()> on_readable)>;
  using UnwatchFd = std::function<void(int fd)>;

  static constexpr size_t kMaxContentBytes = 8 * 1024 * 1024;
  // Error codes of answers.
  static constexpr int32_t kErrorNotFound = 2;
  static constexpr int32_t kErrorTooLarge = 3;
  static constexpr int32_t kErrorUnreadable = 4;

  // Without `watch` no new events are announced.
  EventDataFolder(const std::string& home, WatchFd watch, UnwatchFd unwatch);
  ~EventDataFolder() override;
  EventDataFolder(const EventDataFolder&) = delete;
  EventDataFolder& operator=(const EventDataFolder&) = delete;

  // ns_korvo_telemetry::IEventDataAccessor
  void SetDelegate(ns_korvo_telemetry::IEventDataAccessorDelegate* delegate) override;
  void RequestFileList(std::string* request_id, int32_t page_number, int32_t page_size,
                       const std::string& product_type) override;
  void RequestFileContent(const std::string& file_id) override;
  void CancelFileContent(const std::string& file_id) override;
  void GetProductTypes(std::vector<std::string>* product_types) override;
  // ns_korvo_telemetry::ITelemetryAgent
  ns_korvo_telemetry::IEventDataAccessor* GetEventDataAccessor() override { return this; }

  const std::string& folder() const { return folder_; }

 private:
  // Shared with queued answers, which run only while it points at this object.
  struct Owner {
    EventDataFolder* folder;
  };

  // Queues `answer` on the main thread; false when the task library is missing.
  bool Post(const char* name, std::function<void(EventDataFolder&)> answer);
  ns_korvo_telemetry::EventListResult ListFiles(int32_t page_number, int32_t page_size,
                                                const std::string& product_type) const;
  ns_korvo_telemetry::FileContentResult ReadContent(const std::string& file_id) const;
  // The sub-folders, sorted.
  std::vector<std::string> ProductTypes() const;
  void StartWatching();
  // Watches the folder and its product folders once it exists; true when it does.
  bool WatchRootFolder();
  void WatchProductFolder(const std::string& name);
  void OnInotifyReadable();

  const std::string home_;
  const std::string folder_;
  const WatchFd watch_;
  const UnwatchFd unwatch_;
  ns_korvo_telemetry::IEventDataAccessorDelegate* delegate_ = nullptr;
  std::shared_ptr<Owner> owner_;
  std::multiset<std::string> cancelled_;  // file ids whose queued answers are dropped
  uint64_t nextRequest_ = 1;
  int inotifyFd_ = -1;
  int homeWatch_ = -1;
  int rootWatch_ = -1;
  std::map<int, std::string> productWatches_;  // watch descriptor -> product type
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_EVENT_DATA_FOLDER_H_
