#include "stores/json_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include "atomic_file_writer.h"
#include "json_text.h"

namespace host::linux_host {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An exclusive flock on a folder, held while it lives. The folder, not the file, carries the
// lock because every save replaces the file.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error_(errno) {
    if (fd_ < 0) return;
    int result;
    do {
      result = flock(fd_, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      error_ = errno;
      close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  bool held() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_;
  int error_;
};

}  // namespace

JsonFile::JsonFile(std::string path, Sanitizer sanitizer)
    : path_(std::move(path)), sanitizer_(std::move(sanitizer)) {}

bool JsonFile::Version::operator==(const Version& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified_ns == other.modified_ns;
}

JsonFile::Version JsonFile::Current() const {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0) return Version();
  return Version{info.st_dev, info.st_ino, info.st_size,
                 int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec};
}

bool JsonFile::ChangedOnDisk() const { return !(Current() == seen_); }

Json::Value JsonFile::Load() const {
  // Taken before reading: a save in between shows as a change next time, never the reverse.
  seen_ = Current();
  std::ifstream in(path_, std::ios::binary);
  if (!in.is_open()) return Json::Value(Json::objectValue);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();

  Json::Value root;
  if (!ParseJsonText(text.str(), &root, nullptr, JsonSyntax::kStrict)) {
    MoveAside("it is not valid JSON");
    return Json::Value(Json::objectValue);
  }
  if (!root.isObject()) {
    MoveAside("it is not a JSON object");
    return Json::Value(Json::objectValue);
  }
  std::vector<Dropped> dropped;
  sanitizer_(&root, &dropped);
  Report(dropped);
  return root;
}

bool JsonFile::Update(const Change& change, Json::Value* stored) const {
  const FolderLock lock(FolderOf(path_));
  if (!lock.held()) {
    fprintf(stderr, "korvo-diag: cannot lock %s: %s\n", path_.c_str(), strerror(lock.error()));
    return false;
  }
  Json::Value root = Load();
  Json::Value updated = root;
  const bool saved = !change(&updated) || Save(updated);
  if (stored != nullptr) *stored = saved ? std::move(updated) : std::move(root);
  return saved;
}

bool JsonFile::Save(const Json::Value& root) const {
  int error = 0;
  if (WriteFileAtomically(path_, WriteIndentedJson(root), kPrivateFileMode, &error)) {
    seen_ = Current();
    return true;
  }
  fprintf(stderr, "korvo-diag: cannot save %s: %s\n", path_.c_str(), strerror(error));
  return false;
}

const Json::Value* FindMember(const Json::Value& object, const std::string& name) {
  if (!object.isObject()) return nullptr;
  return object.find(name.data(), name.data() + name.size());
}

void JsonFile::MoveAside(const std::string& why) const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string aside =
      path_ + ".corrupt-" +
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  if (rename(path_.c_str(), aside.c_str()) == 0) {
    fprintf(stderr, "korvo-diag: %s is unreadable (%s); moved to %s, starting empty\n",
            path_.c_str(), why.c_str(), aside.c_str());
  } else {
    fprintf(stderr, "korvo-diag: %s is unreadable (%s) and cannot be moved aside: %s\n",
            path_.c_str(), why.c_str(), strerror(errno));
  }
}

void JsonFile::Report(const std::vector<Dropped>& dropped) const {
  for (const Dropped& item : dropped) {
    if (!reported_.insert(item.key).second) continue;
    fprintf(stderr, "korvo-diag: %s: \"%s\" ignored: %s\n", path_.c_str(), item.key.c_str(),
            item.reason.c_str());
  }
}

}  // namespace host::linux_host
