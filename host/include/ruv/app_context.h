// The host's application context: string settings by key and section.
//
// Thread-safety: main thread only.
#ifndef HOST_INCLUDE_RUV_APP_CONTEXT_H_
#define HOST_INCLUDE_RUV_APP_CONTEXT_H_

#include <cstdint>

#include "ruv/cstring.h"

namespace Ruv {

class ITSLAppContext {
 public:
  virtual ~ITSLAppContext() = default;
  // The folder the host keeps its state in.
  virtual CStringW GetHomeFolder() = 0;  // slot 1
  // Leaves *value empty when the key is not set; false only on a failure to read.
  virtual bool GetKeyValue(const CStringW& key, CStringW* value, const CStringW& section) = 0;  // 2
  // Nonzero on success.
  virtual int32_t SetKeyValue(const CStringW& key, const CStringW& value,
                              const CStringW& section) = 0;  // 3
};

// The installed context, or null.
ITSLAppContext* GetAppContext();

}  // namespace Ruv

namespace host {
// For the program that provides the context. Not owned; null uninstalls.
void InstallAppContext(Ruv::ITSLAppContext* context);
}  // namespace host

#endif  // HOST_INCLUDE_RUV_APP_CONTEXT_H_
