#include "system/event_data_folder.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "korvotask/korvo_task.h"
#include "system/visible_record_names.h"

namespace host::linux_host {
namespace {

constexpr char kFolderName[] = "telemetry";

namespace fs = std::filesystem;
using ns_korvo_telemetry::EventFileEntry;

// The whole seconds `stat` shows: read straight from the inode, since a conversion between
// the file clock and the system clock can land just before a whole second.
uint64_t ModifiedSeconds(const fs::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || status.st_mtim.tv_sec <= 0) return 0;
  return static_cast<uint64_t>(status.st_mtim.tv_sec);
}

}  // namespace

EventDataFolder::EventDataFolder(const std::string& home, WatchFd watch, UnwatchFd unwatch)
    : home_(home),
      folder_(home + "/" + kFolderName),
      watch_(std::move(watch)),
      unwatch_(std::move(unwatch)),
      owner_(std::make_shared<Owner>(Owner{this})) {
  if (watch_ != nullptr) StartWatching();
}

EventDataFolder::~EventDataFolder() {
  owner_->folder = nullptr;
  if (inotifyFd_ >= 0) {
    if (unwatch_ != nullptr) unwatch_(inotifyFd_);
    close(inotifyFd_);
  }
  if (delegate_ != nullptr) delegate_->onAccessorReleased();
}

void EventDataFolder::SetDelegate(ns_korvo_telemetry::IEventDataAccessorDelegate* delegate) {
  delegate_ = delegate;
}

bool EventDataFolder::Post(const char* name, std::function<void(EventDataFolder&)> answer) {
  const std::weak_ptr<Owner> weak_owner = owner_;
  auto task = CreateKorvoTask(korvotask::TaskAttr(name, {}), [weak_owner, answer] {
    const std::shared_ptr<Owner> owner = weak_owner.lock();
    if (owner != nullptr && owner->folder != nullptr) answer(*owner->folder);
  });
  return task != nullptr && PostTaskToMainThread(std::move(task));
}

void EventDataFolder::RequestFileList(std::string* request_id, int32_t page_number,
                                      int32_t page_size, const std::string& product_type) {
  if (request_id == nullptr) return;
  request_id->clear();
  if (page_size <= 0 || (!product_type.empty() && !IsVisibleFolderName(product_type))) return;
  const std::string id = "list-" + std::to_string(nextRequest_++);
  ns_korvo_telemetry::EventListResult result = ListFiles(page_number, page_size, product_type);
  result.requestId = id;
  if (Post("event file list", [result](EventDataFolder& self) {
        if (self.delegate_ != nullptr) self.delegate_->onGetEventList(result);
      })) {
    *request_id = id;
  }
}

ns_korvo_telemetry::EventListResult EventDataFolder::ListFiles(
    int32_t page_number, int32_t page_size, const std::string& product_type) const {
  ns_korvo_telemetry::EventListResult result;
  std::vector<std::string> types;
  if (product_type.empty()) {
    types = ProductTypes();
  } else {
    types.push_back(product_type);
  }
  std::vector<EventFileEntry> entries;
  for (const std::string& type : types) {
    std::error_code error;
    for (fs::directory_iterator it(fs::path(folder_) / type, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!IsVisibleJsonFileName(name) || !it->is_regular_file(error)) continue;
      entries.push_back(EventFileEntry{type + "/" + name, name, ModifiedSeconds(it->path()), type});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const EventFileEntry& a, const EventFileEntry& b) {
    return a.time != b.time ? a.time > b.time : a.id < b.id;
  });
  const size_t first =
      static_cast<size_t>(std::max(page_number, 1) - 1) * static_cast<size_t>(page_size);
  for (size_t i = first; i < entries.size() && i < first + static_cast<size_t>(page_size); ++i) {
    result.entries.push_back(entries[i]);
  }
  return result;
}

void EventDataFolder::RequestFileContent(const std::string& file_id) {
  // Read when the answer runs, so that a cancel in between saves the work.
  Post("event file content", [file_id](EventDataFolder& self) {
    const auto cancelled = self.cancelled_.find(file_id);
    if (cancelled != self.cancelled_.end()) {
      self.cancelled_.erase(cancelled);
      return;
    }
    const ns_korvo_telemetry::FileContentResult result = self.ReadContent(file_id);
    if (self.delegate_ != nullptr) self.delegate_->onGetFileContent({file_id}, result);
  });
}

void EventDataFolder::CancelFileContent(const std::string& file_id) { cancelled_.insert(file_id); }

ns_korvo_telemetry::FileContentResult EventDataFolder::ReadContent(
    const std::string& file_id) const {
  ns_korvo_telemetry::FileContentResult result;
  const size_t slash = file_id.find('/');
  if (slash == std::string::npos || !IsVisibleFolderName(file_id.substr(0, slash)) ||
      !IsVisibleJsonFileName(file_id.substr(slash + 1))) {
    result.errorCode = kErrorNotFound;
    return result;
  }
  const fs::path path = fs::path(folder_) / file_id;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    result.errorCode = kErrorNotFound;
  } else if (fs::file_size(path, error) > kMaxContentBytes || error) {
    result.errorCode = kErrorTooLarge;
  } else {
    std::ifstream in(path, std::ios::binary);
    result.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
      result.content.clear();
      result.errorCode = kErrorUnreadable;
    }
  }
  return result;
}

void EventDataFolder::GetProductTypes(std::vector<std::string>* product_types) {
  if (product_types != nullptr) *product_types = ProductTypes();
}

std::vector<std::string> EventDataFolder::ProductTypes() const {
  std::vector<std::string> types;
  std::error_code error;
  for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsVisibleFolderName(name) && it->is_directory(error)) types.push_back(name);
  }
  std::sort(types.begin(), types.end());
  return types;
}

void EventDataFolder::StartWatching() {
  inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) return;
  if (!WatchRootFolder()) {
    homeWatch_ = inotify_add_watch(inotifyFd_, home_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
  }
  watch_(inotifyFd_, [this] { OnInotifyReadable(); });
}

bool EventDataFolder::WatchRootFolder() {
  if (rootWatch_ >= 0) return true;
  rootWatch_ = inotify_add_watch(inotifyFd_, folder_.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
  if (rootWatch_ < 0) return false;
  for (const std::string& type : ProductTypes()) WatchProductFolder(type);
  return true;
}

void EventDataFolder::WatchProductFolder(const std::string& name) {
  const int wd = inotify_add_watch(inotifyFd_, (folder_ + "/" + name).c_str(),
                                   IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
  if (wd >= 0) productWatches_[wd] = name;
}

void EventDataFolder::OnInotifyReadable() {
  alignas(inotify_event) char buffer[4096];
  bool new_event = false;
  for (;;) {
    const ssize_t size = read(inotifyFd_, buffer, sizeof(buffer));
    if (size <= 0) break;
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (offset > size) break;
      const std::string name = event->len > 0 ? event->name : "";
      if (event->wd == homeWatch_ && name == kFolderName && rootWatch_ < 0) {
        WatchRootFolder();
      } else if (event->wd == rootWatch_ && (event->mask & IN_ISDIR) != 0 &&
                 IsVisibleFolderName(name)) {
        WatchProductFolder(name);
      } else if (productWatches_.count(event->wd) != 0 && (event->mask & IN_ISDIR) == 0 &&
                 IsVisibleJsonFileName(name)) {
        new_event = true;
      }
    }
  }
  if (new_event && delegate_ != nullptr) delegate_->notifyNewEvent();
}

}  // namespace host::linux_host
