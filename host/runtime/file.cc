#include "ruv/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace Ruv {
namespace {

std::string Narrow(const CStringW& path) { return ruv_str_convert::WideToUtf8(path); }

}  // namespace

CFile::~CFile() { Close(); }

bool CFile::CreateAlways(const CStringW& path, uint32_t access, uint32_t /*share*/) {
  // Files are always readable by others here; sharing only matters to hosts that lock files.
  Close();
  if ((access & kWrite) == 0) return false;
  fd_ = open(Narrow(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd_ >= 0;
}

bool CFile::Write(const void* data, size_t size) {
  if (fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool CFile::Flush() {
  // Devices and pipes cannot be synced; that is not a lost write.
  return fd_ >= 0 && (fsync(fd_) == 0 || errno == EINVAL);
}

bool CFile::Close() {
  if (fd_ < 0) return false;
  const int fd = fd_;
  fd_ = -1;
  return close(fd) == 0;
}

bool CFileName::IsExists(const CStringW& path) {
  struct stat info {};
  return stat(Narrow(path).c_str(), &info) == 0;
}

bool RuvRecursiveCreateDirectory(const CStringW& path, bool fail_if_exists) {
  if (path.IsEmpty()) return false;
  std::error_code error;
  const bool created = std::filesystem::create_directories(Narrow(path), error);
  if (error) return false;
  if (!created && fail_if_exists) return false;
  return std::filesystem::is_directory(Narrow(path), error);
}

bool RuvFileSystemOP::RecursiveCreateDirectory(const CStringW& path, bool fail_if_exists) {
  return RuvRecursiveCreateDirectory(path, fail_if_exists);
}

}  // namespace Ruv
