#include "ruv/file.h"

#include "atomic_file_writer.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace Ruv {
namespace {

std::string Narrow(const CStringW& path) { return ruv_str_convert::WideToUtf8(path); }

}  // namespace

CFile::CFile() : writer_(std::make_unique<host::AtomicFileWriter>()) {}

CFile::~CFile() = default;

bool CFile::CreateAlways(const CStringW& path, uint32_t access, uint32_t /*share*/) {
  // Sharing only matters to hosts that lock files; what is written here is the user's alone.
  writer_->Discard();
  if ((access & kWrite) == 0) return false;
  return writer_->Open(Narrow(path), host::kPrivateFileMode);
}

bool CFile::IsOpen() const { return writer_->IsOpen(); }

bool CFile::Write(const void* data, size_t size) { return writer_->Write(data, size); }

bool CFile::Flush() { return writer_->Sync(); }

bool CFile::Close() { return writer_->Commit(); }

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
