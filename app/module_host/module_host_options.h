// ModuleHostOptions: what the module host takes from whoever starts it; the command line maps
// its own options to these.
//
// Thread-safety: plain values.
#ifndef APP_MODULE_HOST_OPTIONS_H_
#define APP_MODULE_HOST_OPTIONS_H_

#include <chrono>

namespace korvo_diag {

struct ModuleHostOptions {
  // How long the end-of-input wait lets the input's work run.
  std::chrono::seconds timeout{120};
  bool verbose = false;  // the memory log's lines on stderr too
  bool quiet = false;    // no stderr line for refused page texts and start errors
};

}  // namespace korvo_diag

#endif  // APP_MODULE_HOST_OPTIONS_H_
