#include "system/proc_process_snapshot.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace host::linux_host {
namespace {

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ExecutableName(const std::string& dir) {
  std::string target(4096, '\0');
  const ssize_t n = readlink((dir + "/exe").c_str(), target.data(), target.size());
  if (n > 0 && static_cast<size_t>(n) < target.size()) {
    target.resize(static_cast<size_t>(n));
    static const std::string kDeleted = " (deleted)";
    if (target.size() > kDeleted.size() &&
        target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
      target.resize(target.size() - kDeleted.size());
    }
    return BaseName(target);
  }
  const std::string cmdline = ReadFile(dir + "/cmdline");
  const std::string first = cmdline.substr(0, cmdline.find('\0'));
  if (!first.empty()) return BaseName(first.substr(0, first.find(' ')));
  std::string comm = ReadFile(dir + "/comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

class ListSnapshot : public Ruv::IProcessSnapshot {
 public:
  explicit ListSnapshot(std::vector<Ruv::ProcessEntry> entries) : entries_(std::move(entries)) {}

  bool First(Ruv::ProcessEntry* entry) override {
    next_ = 0;
    return Next(entry);
  }
  bool Next(Ruv::ProcessEntry* entry) override {
    if (next_ >= entries_.size()) return false;
    *entry = entries_[next_++];
    return true;
  }

 private:
  const std::vector<Ruv::ProcessEntry> entries_;
  size_t next_ = 0;
};

// The process id a /proc entry names, or 0 for entries that are no process.
uint32_t ProcessId(const char* name) {
  char* end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(name, &end, 10);
  if (errno != 0 || end == name || *end != '\0' || id > UINT32_MAX) return 0;
  return static_cast<uint32_t>(id);
}

}  // namespace

ProcProcessSnapshot::ProcProcessSnapshot(std::string proc_root)
    : proc_root_(std::move(proc_root)) {}

std::unique_ptr<Ruv::IProcessSnapshot> ProcProcessSnapshot::Take() {
  DIR* dir = opendir(proc_root_.c_str());
  if (dir == nullptr) return nullptr;
  std::vector<Ruv::ProcessEntry> entries;
  while (const dirent* item = readdir(dir)) {
    const uint32_t id = ProcessId(item->d_name);
    if (id == 0) continue;
    // A process that ended meanwhile yields no name and is left out by the reader.
    entries.push_back(
        {id, ruv_str_convert::Utf8ToWide(ExecutableName(proc_root_ + "/" + item->d_name))});
  }
  closedir(dir);
  return std::make_unique<ListSnapshot>(std::move(entries));
}

}  // namespace host::linux_host
