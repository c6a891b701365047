// JsonFile: one JSON object kept in a file. Saving is atomic (a temporary file in the same
// folder, flushed to disk, renamed over the old one). A file that cannot be read as an
// acceptable object is renamed aside ("<name>.corrupt-<time>") and reported on stderr, so
// its content is never lost silently; the caller then starts from an empty object.
//
// Thread-safety: none; one owner uses it from one thread at a time.
#ifndef HOST_LINUX_JSON_FILE_H_
#define HOST_LINUX_JSON_FILE_H_

#include <json/json.h>

#include <functional>
#include <string>

namespace host::linux_host {

class JsonFile {
 public:
  // Tells whether a parsed object has the shape its owner expects.
  using Validator = std::function<bool(const Json::Value& root)>;

  JsonFile(std::string path, Validator validator);

  // The stored object; an empty object when the file is missing or was moved aside.
  Json::Value Load() const;
  // False (with a line on stderr) when the object could not be written; the old file stays.
  bool Save(const Json::Value& root) const;
  const std::string& path() const { return path_; }

 private:
  void MoveAside(const std::string& why) const;

  const std::string path_;
  const Validator validator_;
};

// The member `name` of `object`, or null when it has none or is not an object.
const Json::Value* FindMember(const Json::Value& object, const std::string& name);

}  // namespace host::linux_host

#endif  // HOST_LINUX_JSON_FILE_H_
