// ClientVersionOfModule: asks a loaded diagnostics module which client version it reports,
// the way its page does ("GetBasicInfo"), without installing any host service: the module
// starts with every host component missing and answers through a page object of our own.
//
// Thread-safety: main thread only; it starts and ends the module within the call.
#ifndef APP_VERSION_MODULE_QUERY_H_
#define APP_VERSION_MODULE_QUERY_H_

#include <optional>
#include <string>

#include "module_host/module_library.h"

namespace korvo_diag {

// The module's "clientVer", or nothing with the reason in *error.
std::optional<std::string> ClientVersionOfModule(const ModuleLibrary& module, std::string* error);

}  // namespace korvo_diag

#endif  // APP_VERSION_MODULE_QUERY_H_
