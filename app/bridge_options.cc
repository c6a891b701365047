#include "bridge_options.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace korvo_diag {

const char kUsage[] =
    "Usage: korvo-diag bridge [--home DIR] [--timeout SECONDS] [--module PATH] [--verbose]\n"
    "       korvo-diag --help\n"
    "\n"
    "bridge  Talks to the diagnostics module as its page would: one page text (JSON) or\n"
    "        host action per line on stdin; one line per message to the page on stdout.\n"
    "        Actions: !sleep MS, !clearHistory, !notifyTestCert URL, !notifyTestMeeting,\n"
    "        !notifyPTLogined, !notifyOpenDataViewerTab, !quit.\n"
    "        At the end of input it waits until the tasks the input started have ended and\n"
    "        the replies it is owed (HTTP requests, file writing) have come; exit status 3\n"
    "        when --timeout gives up with work still running.\n"
    "\n"
    "  --home DIR         state folder (default ${XDG_STATE_HOME:-$HOME/.local/state}/korvo-diag)\n"
    "  --timeout SECONDS  longest wait for work after the end of input (default 120)\n"
    "  --module PATH      the module library (default ../lib/libkDiagnostic.so beside the\n"
    "                     program)\n"
    "  --verbose          copy the memory log to stderr\n"
    "  --help             this text\n";

namespace {

constexpr long kMaxTimeoutSeconds = 7 * 24 * 3600;

std::optional<std::chrono::seconds> ParseSeconds(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  errno = 0;
  const long seconds = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || seconds > kMaxTimeoutSeconds) return std::nullopt;
  return std::chrono::seconds(seconds);
}

ParsedCommandLine UsageError(std::string error) {
  ParsedCommandLine parsed;
  parsed.action = ParsedCommandLine::Action::kUsageError;
  parsed.error = std::move(error);
  return parsed;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  if (argc < 2) return UsageError("missing command");
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") {
    parsed.action = ParsedCommandLine::Action::kHelp;
    return parsed;
  }
  if (command != "bridge") return UsageError("unknown command '" + std::string(command) + "'");

  parsed.action = ParsedCommandLine::Action::kBridge;
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    std::optional<std::string> value;
    const size_t equals = name.find('=');
    if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (name == "--help" || name == "-h") {
      parsed.action = ParsedCommandLine::Action::kHelp;
      return parsed;
    }
    if (name == "--verbose" && !value) {
      parsed.options.verbose = true;
      continue;
    }
    if (name != "--home" && name != "--timeout" && name != "--module") {
      return UsageError("unknown option '" + std::string(argv[i]) + "'");
    }
    if (!value) {
      if (i + 1 == argc) return UsageError("option " + name + " needs a value");
      value = argv[++i];
    }
    if (name == "--timeout") {
      const std::optional<std::chrono::seconds> timeout = ParseSeconds(*value);
      if (!timeout) return UsageError("--timeout needs a whole number of seconds");
      parsed.options.timeout = *timeout;
    } else if (value->empty()) {
      return UsageError("option " + name + " needs a value");
    } else {
      (name == "--home" ? parsed.options.home : parsed.options.module_path) = *value;
    }
  }
  return parsed;
}

}  // namespace korvo_diag
