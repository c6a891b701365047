// ConfigFile: a configuration file a person writes by hand (pt_app.json, device.json). The host
// only ever reads it: it is never renamed, rewritten or created. Every problem is said on
// stderr naming the file, the line and the key ("korvo-diag: <path>:<line>: ..."), once per
// problem; a member of the wrong type is ignored and every other member still counts. A file
// that is not a JSON object counts as empty.
//
// Members are named by their path from the top object, "/" between levels ("urls/file").
//
// Thread-safety: none; one owner uses it from one thread at a time.
#ifndef HOST_LINUX_CONFIG_FILE_H_
#define HOST_LINUX_CONFIG_FILE_H_

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace host::linux_host {

class ConfigFile {
 public:
  explicit ConfigFile(std::string path);

  // Reads the file again. False when it is missing (quietly) or unusable (said on stderr).
  bool Reload();

  // The member at `key` when it has the named type; nothing when it is absent or (said on
  // stderr) of another type.
  std::optional<bool> Bool(const std::string& key) const;
  std::optional<std::string> Text(const std::string& key) const;
  std::optional<int32_t> Int(const std::string& key) const;
  std::optional<uint64_t> UInt64(const std::string& key) const;
  // True when the file holds no member at all (or was not read).
  bool empty() const { return root_.empty(); }
  // True when the member at `key` is present and an object.
  bool HasObject(const std::string& key) const;
  // The member at `key` when it is an array; null when absent or (said) of another type.
  const Json::Value* Array(const std::string& key) const;

  const std::string& path() const { return path_; }

 private:
  // The member at `key`, or null when absent (or a level above it is not an object, said).
  const Json::Value* Find(const std::string& key) const;
  // Says that `value` at `key` is not `expected`; returns nothing.
  std::nullopt_t WrongType(const Json::Value& value, const std::string& key,
                           const char* expected) const;
  void Say(int line, const std::string& what) const;
  int LineOf(const Json::Value& value) const;

  const std::string path_;
  std::string text_;
  Json::Value root_{Json::objectValue};
  mutable std::set<std::string> said_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_CONFIG_FILE_H_
