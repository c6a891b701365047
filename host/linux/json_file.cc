/*
 * Keeps one JSON object in a file. Load reads the whole file, parses it strictly and accepts it
 * only as an object the validator approves; otherwise the file is renamed aside and an empty
 * object is returned, while a missing file just yields an empty object. Save writes to a fresh
 * temporary file in the same folder, flushes it, renames it over the old file and flushes the
 * folder, so a crash leaves either the old or the new content.
 */
#include "json_file.h"

#include "json_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace host::linux_host {
namespace {

// "/a/b.json" gives "/a", "/b.json" gives "/", "b.json" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    // An interrupted write is retried; a write of 0 bytes counts as a failure so the loop cannot
    // spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes a finished rename survive a crash.
void SyncFolder(const std::string& folder) {
  // Failures here are ignored: the rename has already happened, only its durability is at stake.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

JsonFile::JsonFile(std::string path, Validator validator)
    : path_(std::move(path)), validator_(std::move(validator)) {}

Json::Value JsonFile::Load() const {
  std::ifstream in(path_, std::ios::binary);
  // A file that cannot be opened is treated as missing and is not moved aside.
  if (!in.is_open()) return Json::Value(Json::objectValue);
  std::ostringstream text;
  text << in.rdbuf();
  in.close();

  Json::Value root;
  if (!ParseJsonText(text.str(), &root, nullptr, JsonSyntax::kStrict)) {
    MoveAside("it is not valid JSON");
    return Json::Value(Json::objectValue);
  }
  // Valid JSON that is not an object, or that the validator rejects, is moved aside too.
  if (!root.isObject() || !validator_(root)) {
    MoveAside("its content has an unexpected shape");
    return Json::Value(Json::objectValue);
  }
  return root;
}

bool JsonFile::Save(const Json::Value& root) const {
  const std::string text = WriteIndentedJson(root);

  // mkostemp fills in the XXXXXX in place; the same folder keeps the rename on one file system,
  // where it is atomic.
  std::string temp = path_ + ".tmp-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "korvo-diag: cannot save %s: %s\n", path_.c_str(), strerror(errno));
    return false;
  }
  // Readable and writable by the owner only.
  fchmod(fd, 0600);
  // Flushed before the rename, so the name never points at content not yet on disk.
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  // On any failure the temporary file is removed and the old file keeps its content.
  if (!written || !closed || rename(temp.c_str(), path_.c_str()) != 0) {
    fprintf(stderr, "korvo-diag: cannot save %s: %s\n", path_.c_str(), strerror(errno));
    unlink(temp.c_str());
    return false;
  }
  SyncFolder(FolderOf(path_));
  return true;
}

const Json::Value* FindMember(const Json::Value& object, const std::string& name) {
  if (!object.isObject()) return nullptr;
  // The range form also finds names containing NUL bytes; null when the member is absent.
  return object.find(name.data(), name.data() + name.size());
}

void JsonFile::MoveAside(const std::string& why) const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // "<path>.corrupt-<ms since epoch>", so each file moved aside gets its own name.
  const std::string aside =
      path_ + ".corrupt-" +
      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  // When the rename fails the file stays, and the next Load reports it again.
  if (rename(path_.c_str(), aside.c_str()) == 0) {
    fprintf(stderr, "korvo-diag: %s is unreadable (%s); moved to %s, starting empty\n",
            path_.c_str(), why.c_str(), aside.c_str());
  } else {
    fprintf(stderr, "korvo-diag: %s is unreadable (%s) and cannot be moved aside: %s\n",
            path_.c_str(), why.c_str(), strerror(errno));
  }
}

}  // namespace host::linux_host
