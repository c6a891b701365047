// AppContextFile: the host's application context, string settings by section and key, kept in
// <home>/settings.json as {"<section>": {"<key>": "<value>", ...}, ...}. Several processes may
// share the file (see JsonFile): a change keeps what another process saved, and reads follow it.
//
// Thread-safety: main thread only.
#ifndef HOST_LINUX_APP_CONTEXT_FILE_H_
#define HOST_LINUX_APP_CONTEXT_FILE_H_

#include <json/json.h>

#include <string>

#include "ruv/app_context.h"
#include "stores/json_file.h"

namespace host::linux_host {

class AppContextFile : public Ruv::ITSLAppContext {
 public:
  // Reads the settings of `home`, which must exist.
  explicit AppContextFile(std::string home);

  Ruv::CStringW GetHomeFolder() override;
  bool GetKeyValue(const Ruv::CStringW& key, Ruv::CStringW* value,
                   const Ruv::CStringW& section) override;
  // Zero when the new value could not be saved; the old one is kept then.
  int32_t SetKeyValue(const Ruv::CStringW& key, const Ruv::CStringW& value,
                      const Ruv::CStringW& section) override;

 private:
  const std::string home_;
  const JsonFile file_;
  Json::Value settings_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_APP_CONTEXT_FILE_H_
