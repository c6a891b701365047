// BridgeOptions: the command line of korvo-diag, parsed.
//
// Thread-safety: plain values and a pure function.
#ifndef APP_BRIDGE_OPTIONS_H_
#define APP_BRIDGE_OPTIONS_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

// What `korvo-diag check` asks the module for; empty or 0: the module's defaults.
struct CheckOptions {
  std::vector<std::string> urls;   // http(s) URLs, at most kMaxCheckUrls
  std::vector<std::string> media;  // "stun:...", "turn:...", "turns:..." or "host[:port]"
  int rounds = 0;                  // mtr rounds, 1..kMaxCheckRounds
  bool json = false;               // the module's messages instead of the report
};
constexpr size_t kMaxCheckUrls = 3;
constexpr int kMaxCheckRounds = 60;

struct ParsedCommandLine {
  enum class Action { kBridge, kServe, kCheck, kHelp, kVersion, kUsageError };
  Action action = Action::kUsageError;
  BridgeOptions options;     // kVersion: module_path only
  CheckOptions check;        // kCheck
  std::string error;         // for kUsageError
  bool check_usage = false;  // kUsageError of `check`, whose exit statuses differ
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);
// What of the command line the module host runs by.
ModuleHostOptions ModuleHostOptionsOf(const BridgeOptions& options);
extern const char kUsage[];

}  // namespace korvo_diag

#endif  // APP_BRIDGE_OPTIONS_H_
