// BridgeOptions: the command line of korvo-diag, parsed.
//
// Thread-safety: plain values and a pure function.
#ifndef APP_BRIDGE_OPTIONS_H_
#define APP_BRIDGE_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "module_host/module_host_options.h"

namespace korvo_diag {

struct BridgeOptions {
  std::string home;         // empty: the default state folder
  std::string module_path;  // empty: ../lib/libkDiagnostic.so next to the program
  std::chrono::seconds timeout{120};
  bool verbose = false;
  uint16_t port = 0;          // serve: 0 picks a free port
  bool open_browser = false;  // serve: open the page's address with xdg-open
  std::string view_file;      // serve: an export to show read-only, with no module loaded
  bool quiet = false;         // no stderr line for refused page texts and start errors
};

struct ParsedCommandLine {
  enum class Action { kBridge, kServe, kHelp, kVersion, kUsageError };
  Action action = Action::kUsageError;
  BridgeOptions options;  // kVersion: module_path only
  std::string error;      // for kUsageError
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);
// What of the command line the module host runs by.
ModuleHostOptions ModuleHostOptionsOf(const BridgeOptions& options);
extern const char kUsage[];

}  // namespace korvo_diag

#endif  // APP_BRIDGE_OPTIONS_H_
