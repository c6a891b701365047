// The host's file helpers: a file opened for writing, existence checks and folder creation.
//
// Thread-safety: a CFile belongs to one thread at a time; the free functions are safe from
// any thread.
#ifndef HOST_INCLUDE_RUV_FILE_H_
#define HOST_INCLUDE_RUV_FILE_H_

#include <cstddef>
#include <cstdint>

#include "ruv/cstring.h"

namespace Ruv {

class CFile {
 public:
  enum Access : uint32_t { kWrite = 1 };
  enum Share : uint32_t { kShareNone = 0, kShareRead = 1 };

  CFile() = default;
  ~CFile();  // closes
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Creates the file, or empties an existing one, and opens it. False when it cannot.
  bool CreateAlways(const CStringW& path, uint32_t access, uint32_t share);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all `size` bytes; false on failure or when not open.
  bool Write(const void* data, size_t size);
  // Pushes written bytes to the device; false on failure.
  bool Flush();
  // False when closing reports an error (for example a delayed write failure) or when not open.
  bool Close();

 private:
  int fd_ = -1;
};

class CFileName {
 public:
  // True when a file or folder exists at `path`.
  static bool IsExists(const CStringW& path);
};

// Creates `path` and its missing parents; true when the folder exists afterwards.
// `fail_if_exists` makes an existing folder a failure.
bool RuvRecursiveCreateDirectory(const CStringW& path, bool fail_if_exists);

class RuvFileSystemOP {
 public:
  static bool RecursiveCreateDirectory(const CStringW& path, bool fail_if_exists);
};

}  // namespace Ruv

#endif  // HOST_INCLUDE_RUV_FILE_H_
