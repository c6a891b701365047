#include "atomic_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a finished rename survive a crash; a folder that cannot be synced costs durability
// only, never the content, so it is not a failure.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Open(const std::string& path, mode_t mode) {
  Discard();
  error_ = 0;
  path_ = path;
  temp_ = path + ".tmp-XXXXXX";
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    return Fail();
  }
  if (fchmod(fd_, mode) != 0) {
    Fail();
    Discard();
    return false;
  }
  return true;
}

bool AtomicFileWriter::Write(const void* data, size_t size) {
  if (fd_ < 0 || error_ != 0) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail();
    if (written == 0) {
      errno = ENOSPC;
      return Fail();
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool AtomicFileWriter::Sync() {
  if (fd_ < 0 || error_ != 0) return false;
  return fsync(fd_) == 0 || Fail();
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  const bool synced = Sync();
  const int fd = fd_;
  fd_ = -1;
  // close() can report a delayed write failure.
  const bool closed = close(fd) == 0 || Fail();
  if (!synced || !closed || rename(temp_.c_str(), path_.c_str()) != 0) {
    if (error_ == 0) Fail();
    unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  temp_.clear();
  SyncFolder(FolderOf(path_));
  return true;
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool AtomicFileWriter::Fail() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  return false;
}

bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode, int* error) {
  AtomicFileWriter writer;
  const bool done =
      writer.Open(path, mode) && writer.Write(data.data(), data.size()) && writer.Commit();
  if (error != nullptr) *error = writer.error();
  return done;
}

}  // namespace host
