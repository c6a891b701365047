#include "cli/bridge_options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace korvo_diag {

const char kUsage[] =
    "Usage: korvo-diag bridge [--home DIR] [--timeout SECONDS] [--module PATH] [--verbose]\n"
    "                         [--quiet]\n"
    "       korvo-diag serve [--home DIR] [--port N] [--open] [--module PATH] [--verbose]\n"
    "                        [--quiet] [--view FILE]\n"
    "       korvo-diag check [URL...] [--media SERVER]... [--rounds N] [--json] [--home DIR]\n"
    "                        [--module PATH] [--verbose] [--quiet]\n"
    "       korvo-diag --version [--module PATH]\n"
    "       korvo-diag --help\n"
    "\n"
    "bridge  Talks to the diagnostics module as its page would: one page text (JSON) or\n"
    "        host action per line on stdin; one line per message to the page on stdout.\n"
    "        Actions: !sleep MS, !clearHistory, !notifyTestCert URL, !notifyTestMeeting,\n"
    "        !notifyPTLogined, !notifyOpenDataViewerTab, !quit.\n"
    "        At the end of input it waits until the tasks the input started have ended and\n"
    "        the replies it is owed (HTTP requests, file writing) have come; exit status 3\n"
    "        when --timeout gives up with work still running.\n"
    "        SIGINT or SIGTERM ends it as !quit does; a second one ends it at once.\n"
    "\n"
    "serve   Serves the Advanced Diagnostics page to a browser on this machine and runs the\n"
    "        module behind it until Ctrl-C. It listens on 127.0.0.1 only and prints the\n"
    "        address to open: a link that works once and leaves a session cookie; one\n"
    "        page at a time (a page opened later takes over).\n"
    "        With --view FILE it shows an export of the page (Export all results)\n"
    "        read-only and loads no module: nothing is run; exit status 6 when the file\n"
    "        cannot be read, is larger than 32 MiB or is not such an export.\n"
    "\n"
    "check   Checks whether meetings can work from this computer: adapters and proxy, the\n"
    "        names, the HTTPS visit, the certificate, route and ping (over ICMP and TCP) of\n"
    "        each URL (at most 3; default: the account's service addresses), and the media\n"
    "        path (default: the account's media servers). Prints one row per step as the\n"
    "        steps end, then the verdict and what decided it; with --json the module's\n"
    "        messages instead, one JSON object per line. Exit status 0 fine, 1 worth a\n"
    "        look, 2 broken, 64 usage error, 69 the check did not run; SIGINT stops the\n"
    "        check and prints what is known (exit status 130).\n"
    "\n"
    "  --home DIR         state folder (default ${XDG_STATE_HOME:-$HOME/.local/state}/korvo-diag)\n"
    "  --timeout SECONDS  bridge: longest wait for work after the end of input (default 120)\n"
    "  --port N           serve: the port to listen on (default: a free one)\n"
    "  --open             serve: open the address in the desktop's browser (xdg-open)\n"
    "  --view FILE        serve: show this exported file instead of running the module\n"
    "  --media SERVER     check: a media server (repeatable): stun:HOST[:PORT],\n"
    "                     turn:HOST[:PORT][?transport=tcp], turns:HOST[:PORT], or HOST[:PORT]\n"
    "                     for both stun: and turn: (default: the account's media servers;\n"
    "                     a relay on an account's host gets the account's credential)\n"
    "  --rounds N         check: mtr rounds, 1 to 60 (default 10)\n"
    "  --json             check: print the module's messages, one JSON object per line\n"
    "  --module PATH      the module library (default libkDiagnostic.so in the library folder\n"
    "                     beside the program)\n"
    "  --verbose          copy the memory log to stderr\n"
    "  --quiet            no stderr line for refused page texts and start errors\n"
    "  --version          the client version the module reports, the module file and its\n"
    "                     build id, and the versions of the libraries korvo-diag runs with\n"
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

std::optional<uint16_t> ParsePort(const std::string& text) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const long port = std::strtol(text.c_str(), nullptr, 10);
  if (port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

ParsedCommandLine UsageError(std::string error, bool check = false) {
  ParsedCommandLine parsed;
  parsed.action = ParsedCommandLine::Action::kUsageError;
  parsed.error = std::move(error);
  parsed.check_usage = check;
  return parsed;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsHttpUrl(const std::string& text) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (StartsWithNoCase(text, scheme) && text.size() > scheme.size()) return true;
  }
  return false;
}

std::optional<int> ParseRounds(const std::string& text) {
  if (text.empty() || text.size() > 2 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int rounds = std::atoi(text.c_str());
  if (rounds < 1 || rounds > kMaxCheckRounds) return std::nullopt;
  return rounds;
}

// Splits "--name=value" into its name (left in *name) and value; none without "=".
std::optional<std::string> SplitInlineValue(std::string* name) {
  const size_t equals = name->find('=');
  if (name->rfind("--", 0) != 0 || equals == std::string::npos) return std::nullopt;
  std::string value = name->substr(equals + 1);
  name->resize(equals);
  return value;
}

// `korvo-diag check [URL...] [options]`.
ParsedCommandLine ParseCheck(int argc, const char* const* argv) {
  ParsedCommandLine parsed;
  parsed.action = ParsedCommandLine::Action::kCheck;
  bool options_ended = false;
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    if (options_ended || name.rfind("-", 0) != 0) {
      if (!IsHttpUrl(name)) return UsageError("'" + name + "' is not an http or https URL", true);
      parsed.check.urls.push_back(name);
      if (parsed.check.urls.size() > kMaxCheckUrls) {
        return UsageError("check takes at most " + std::to_string(kMaxCheckUrls) + " URLs", true);
      }
      continue;
    }
    std::optional<std::string> value = SplitInlineValue(&name);
    if (name == "--help" || name == "-h") {
      parsed.action = ParsedCommandLine::Action::kHelp;
      return parsed;
    }
    if (name == "--" && !value) {
      options_ended = true;
      continue;
    }
    bool* flag = name == "--json"      ? &parsed.check.json
                 : name == "--verbose" ? &parsed.options.verbose
                 : name == "--quiet"   ? &parsed.options.quiet
                                       : nullptr;
    if (flag != nullptr && !value) {
      *flag = true;
      continue;
    }
    const bool known =
        name == "--home" || name == "--module" || name == "--media" || name == "--rounds";
    if (!known) return UsageError("unknown option '" + std::string(argv[i]) + "'", true);
    if (!value) {
      if (i + 1 == argc) return UsageError("option " + name + " needs a value", true);
      value = argv[++i];
    }
    if (value->empty()) return UsageError("option " + name + " needs a value", true);
    if (name == "--rounds") {
      const std::optional<int> rounds = ParseRounds(*value);
      if (!rounds) {
        return UsageError(
            "--rounds needs a whole number from 1 to " + std::to_string(kMaxCheckRounds), true);
      }
      parsed.check.rounds = *rounds;
    } else if (name == "--media") {
      parsed.check.media.push_back(*value);
    } else {
      (name == "--home" ? parsed.options.home : parsed.options.module_path) = *value;
    }
  }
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
  if (command == "check") return ParseCheck(argc, argv);
  const bool serve = command == "serve";
  const bool version = command == "--version";
  if (command != "bridge" && !serve && !version) {
    return UsageError("unknown command '" + std::string(command) + "'");
  }

  parsed.action = version ? ParsedCommandLine::Action::kVersion
                  : serve ? ParsedCommandLine::Action::kServe
                          : ParsedCommandLine::Action::kBridge;
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    std::optional<std::string> value = SplitInlineValue(&name);
    if (name == "--help" || name == "-h") {
      parsed.action = ParsedCommandLine::Action::kHelp;
      return parsed;
    }
    if (version && name != "--module") {
      return UsageError("unknown option '" + std::string(argv[i]) + "'");
    }
    if (name == "--verbose" && !value) {
      parsed.options.verbose = true;
      continue;
    }
    if (name == "--quiet" && !value) {
      parsed.options.quiet = true;
      continue;
    }
    if (serve && name == "--open" && !value) {
      parsed.options.open_browser = true;
      continue;
    }
    const bool known = name == "--home" || name == "--module" ||
                       name == (serve ? "--port" : "--timeout") || (serve && name == "--view");
    if (!known) {
      return UsageError("unknown option '" + std::string(argv[i]) + "'");
    }
    if (!value) {
      if (i + 1 == argc) return UsageError("option " + name + " needs a value");
      value = argv[++i];
    }
    if (name == "--port") {
      const std::optional<uint16_t> port = ParsePort(*value);
      if (!port) return UsageError("--port needs a number from 0 to 65535");
      parsed.options.port = *port;
    } else if (name == "--timeout") {
      const std::optional<std::chrono::seconds> timeout = ParseSeconds(*value);
      if (!timeout) return UsageError("--timeout needs a whole number of seconds");
      parsed.options.timeout = *timeout;
    } else if (value->empty()) {
      return UsageError("option " + name + " needs a value");
    } else if (name == "--view") {
      parsed.options.view_file = *value;
    } else {
      (name == "--home" ? parsed.options.home : parsed.options.module_path) = *value;
    }
  }
  return parsed;
}

ModuleHostOptions ModuleHostOptionsOf(const BridgeOptions& options) {
  ModuleHostOptions host;
  host.timeout = options.timeout;
  host.verbose = options.verbose;
  host.quiet = options.quiet;
  return host;
}

}  // namespace korvo_diag
