// The host's file helpers: a file opened for writing, existence checks and folder creation.
//
// A CFile never shows a partial file under its name: the bytes go to a temporary file in the
// same folder, and only a successful Close() puts the whole file in place (replacing what was
// there). A file closed after a failed write, or destroyed without Close(), leaves the name as
// it was.
//
// Thread-safety: a CFile belongs to one thread at a time; the free functions are safe from
// any thread.
#ifndef HOST_INCLUDE_RUV_FILE_H_
#define HOST_INCLUDE_RUV_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "ruv/cstring.h"

namespace host {
class AtomicFileWriter;
}

namespace Ruv {

class CFile {
 public:
  enum Access : uint32_t { kWrite = 1 };
  enum Share : uint32_t { kShareNone = 0, kShareRead = 1 };

  CFile();
  ~CFile();  // drops a file that was not closed
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Starts the file that Close() puts at `path`. False when it cannot be created.
  bool CreateAlways(const CStringW& path, uint32_t access, uint32_t share);
  bool IsOpen() const;
  // Writes all `size` bytes; false on failure or when not open.
  bool Write(const void* data, size_t size);
  // Pushes written bytes to the device; false on failure.
  bool Flush();
  // Puts the whole file in place. False when a write or closing failed (for example a delayed
  // write failure) or when not open; nothing is put in place then.
  bool Close();

 private:
  const std::unique_ptr<host::AtomicFileWriter> writer_;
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
