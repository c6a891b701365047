// AtomicFileWriter: writes one file so that a reader sees the whole of it or none of it.
//
// The bytes go to a temporary file beside the final one ("<name>.tmp-XXXXXX", same folder, so
// the rename cannot cross file systems); Commit() flushes it to the device and renames it over
// the final name. Until then the final name keeps what it held before (or stays absent):
//
//   host::AtomicFileWriter out;
//   if (!out.Open(path, host::kPrivateFileMode) || !out.Write(text.data(), text.size()) ||
//       !out.Commit()) ...
//
// - A writer destroyed or discarded before Commit(), a failed write and a failed commit all
//   remove the temporary file; the final name is never touched by a failure.
// - A process killed while writing leaves at most the temporary file, never a partial file
//   under the final name.
// - After a failed write every later Write() and Commit() fail too.
//
// IMPORTANT: Thread-safety: one thread at a time; distinct writers are independent.
#ifndef HOST_RUNTIME_ATOMIC_FILE_WRITER_H_
#define HOST_RUNTIME_ATOMIC_FILE_WRITER_H_

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// What every file written for the user gets: they hold visited URLs, process lists and
// certificates, so only the user may read them.
inline constexpr mode_t kPrivateFileMode = 0600;

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();  // discards what was not committed
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Starts a new file for `path` with the permission bits `mode`; discards an unfinished one.
  // False (errno in error()) when the temporary file cannot be created.
  bool Open(const std::string& path, mode_t mode);
  bool IsOpen() const { return fd_ >= 0; }
  // Appends all `size` bytes; false on failure or when not open.
  bool Write(const void* data, size_t size);
  // Pushes the bytes written so far to the device; false on failure or when not open.
  bool Sync();
  // Syncs, closes and renames the file into place. False when any step or an earlier write
  // failed; the temporary file is gone afterwards either way.
  bool Commit();
  // Drops the unfinished file; harmless when none is open.
  void Discard();

  // The errno of the first failure; 0 when none.
  int error() const { return error_; }

 private:
  bool Fail();  // records errno, returns false

  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
};

// Writes `data` as the whole content of `path` through an AtomicFileWriter. False (errno in
// *error when given) when it could not; `path` is unchanged then.
bool WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode,
                         int* error = nullptr);

}  // namespace host

#endif  // HOST_RUNTIME_ATOMIC_FILE_WRITER_H_
