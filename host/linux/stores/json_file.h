// JsonFile: one JSON object the host keeps in a file of its own (a store).
//
// - Saving is atomic (AtomicFileWriter): a reader sees the old object or the new one.
// - Update() is safe between processes: it holds an advisory lock (flock) on the file's folder
//   while it re-reads the file, applies the change and saves, so a change made by another
//   process in between is never overwritten.
// - A file that is not a JSON object at all is renamed aside ("<name>.corrupt-<ms>") and
//   reported on stderr, so its content is never lost silently; the owner starts empty.
// - A readable object keeps every member its owner can use: the owner's Sanitizer drops the
//   others, and each dropped member is reported on stderr once with its key.
//
// Thread-safety: none; one owner uses it from one thread at a time. Two JsonFile objects on one
// file, in one process or in several, may update it in turn.
#ifndef HOST_LINUX_JSON_FILE_H_
#define HOST_LINUX_JSON_FILE_H_

#include <json/json.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace host::linux_host {

class JsonFile {
 public:
  // A member the owner cannot use: where it is ("section/key") and why it was dropped.
  struct Dropped {
    std::string key;
    std::string reason;
  };
  // Removes from a parsed object every member its owner cannot use and lists them.
  using Sanitizer = std::function<void(Json::Value* root, std::vector<Dropped>* dropped)>;
  // Changes the stored object in place; false when nothing is to be written.
  using Change = std::function<bool(Json::Value* root)>;

  JsonFile(std::string path, Sanitizer sanitizer);

  // The stored object; an empty object when the file is missing or was moved aside.
  Json::Value Load() const;
  // Applies `change` to what the file holds now, under the lock, and saves the result. False
  // (with a line on stderr) when the lock could not be taken or the result could not be saved;
  // the file is unchanged then. `*stored`, when given, receives what the file holds afterwards.
  bool Update(const Change& change, Json::Value* stored) const;
  // True when the file changed on disk (another process saved it) since this object last
  // loaded or saved it; the owner then loads it again.
  bool ChangedOnDisk() const;
  const std::string& path() const { return path_; }

 private:
  // What identifies one version of the file; all zero while it is missing.
  struct Version {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const Version& other) const;
  };
  Version Current() const;

  bool Save(const Json::Value& root) const;
  void MoveAside(const std::string& why) const;
  void Report(const std::vector<Dropped>& dropped) const;

  const std::string path_;
  const Sanitizer sanitizer_;
  mutable std::set<std::string> reported_;  // keys already said on stderr
  mutable Version seen_;                    // the version last loaded or saved
};

// The member `name` of `object`, or null when it has none or is not an object.
const Json::Value* FindMember(const Json::Value& object, const std::string& name);

}  // namespace host::linux_host

#endif  // HOST_LINUX_JSON_FILE_H_
