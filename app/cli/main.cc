// korvo-diag: the reference host of the diagnostics module. See ModuleHost and kUsage.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "bridge/stdio_channel.h"
#include "cli/bridge_options.h"
#include "cli/check_channel.h"
#include "cli/check_report.h"
#include "cli/check_request.h"
#include "cli/export_view.h"
#include "cli/version_report.h"
#include "module_host/module_host.h"
#include "module_host/module_library.h"
#include "module_host/signal_watch.h"
#include "module_host/state_home.h"
#include "serve/page_files.h"
#include "serve/serve_channel.h"
#include "serve/viewed_export.h"

namespace {

// Exit statuses besides 0 (done) and 2 (usage error); doc/usage.md keeps the full table.
constexpr int kExitModuleNotLoaded = 1;
constexpr int kExitHomeNotCreated = 4;
constexpr int kExitNoSecret = 5;
constexpr int kExitNotAnExport = 6;

// The local time the report starts with, as mtr's report writes it.
std::string StartedText() {
  const time_t now = time(nullptr);
  struct tm local;
  char text[64];
  if (localtime_r(&now, &local) == nullptr ||
      strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0) {
    return "unknown time";
  }
  return text;
}

// `korvo-diag check`: the module runs one check task; its messages go to the report or, with
// --json, out as they came.
int RunCheck(const korvo_diag::ParsedCommandLine& parsed, const std::string& home,
             std::unique_ptr<korvo_diag::ModuleLibrary> module, korvo_diag::SignalWatch* signals) {
  const bool colour = isatty(STDOUT_FILENO) == 1 && getenv("NO_COLOR") == nullptr;
  korvo_diag::CheckReport report(stdout, colour, StartedText());
  korvo_diag::CheckJsonLines lines(stdout);
  korvo_diag::CheckOutput* output = &report;
  if (parsed.check.json) output = &lines;
  korvo_diag::CheckChannel channel(parsed.check, signals, output);
  korvo_diag::ModuleHostOptions options = korvo_diag::ModuleHostOptionsOf(parsed.options);
  options.timeout = korvo_diag::CheckTimeout(parsed.check);
  // The channel takes the signals: they stop the check rather than the module.
  korvo_diag::ModuleHost host(options, home, std::move(module), nullptr, &channel);
  return channel.ExitStatus(host.Run());
}

}  // namespace

int main(int argc, char** argv) {
  using korvo_diag::ParsedCommandLine;
  const ParsedCommandLine parsed = korvo_diag::ParseCommandLine(argc, argv);
  switch (parsed.action) {
    case ParsedCommandLine::Action::kHelp:
      fputs(korvo_diag::kUsage, stdout);
      return 0;
    case ParsedCommandLine::Action::kVersion:
      return korvo_diag::PrintVersionReport(parsed.options.module_path, stdout);
    case ParsedCommandLine::Action::kUsageError:
      fprintf(stderr, "korvo-diag: %s\n%s", parsed.error.c_str(), korvo_diag::kUsage);
      return parsed.check_usage ? korvo_diag::kExitCheckUsage : 2;
    case ParsedCommandLine::Action::kBridge:
    case ParsedCommandLine::Action::kCheck:
    case ParsedCommandLine::Action::kServe:
      break;
  }
  const bool serve = parsed.action == ParsedCommandLine::Action::kServe;
  // Before any thread starts, so every thread leaves the signals to the main loop.
  korvo_diag::SignalWatch signals;
  if (!signals.Block()) fprintf(stderr, "korvo-diag: SIGINT and SIGTERM are not handled\n");
  // A reader that goes away must not kill the host before it has ended the module.
  signal(SIGPIPE, SIG_IGN);

  const korvo_diag::BridgeOptions& options = parsed.options;
  std::string error;
  const std::string home = options.home.empty() ? korvo_diag::DefaultStateHome() : options.home;
  if (!korvo_diag::CreateStateHome(home, &error)) {
    fprintf(stderr, "korvo-diag: %s\n", error.c_str());
    return kExitHomeNotCreated;
  }
  const std::string module_path =
      options.module_path.empty() ? korvo_diag::DefaultModulePath() : options.module_path;
  const bool viewing = serve && !options.view_file.empty();
  std::string view_document = korvo_diag::NoViewDocument();
  if (viewing) {
    std::optional<std::string> document = korvo_diag::ViewDocumentOf(options.view_file, &error);
    if (!document) {
      fprintf(stderr, "korvo-diag: %s\n", error.c_str());
      return kExitNotAnExport;
    }
    view_document = std::move(*document);
  }
  // Viewing a file needs the page packed in the library, not the module running.
  std::unique_ptr<korvo_diag::ModuleLibrary> module;
  if (!viewing) {
    module = korvo_diag::ModuleLibrary::Load(module_path, &error);
    if (!module) {
      fprintf(stderr, "korvo-diag: cannot load the module %s: %s\n", module_path.c_str(),
              error.c_str());
      return parsed.action == ParsedCommandLine::Action::kCheck ? korvo_diag::kExitCheckNotRun
                                                                : kExitModuleNotLoaded;
    }
  }
  if (parsed.action == ParsedCommandLine::Action::kCheck) {
    return RunCheck(parsed, home, std::move(module), &signals);
  }
  if (!serve) {
    korvo_diag::StdioChannel channel(STDIN_FILENO, stdout);
    korvo_diag::ModuleHost host(korvo_diag::ModuleHostOptionsOf(options), home, std::move(module),
                                &signals, &channel);
    return host.Run();
  }
  std::optional<korvo_diag::PageFiles> files =
      korvo_diag::PageFiles::FromLibrary(module_path, &error);
  if (!files) {
    fprintf(stderr, "korvo-diag: cannot read the page from the module: %s\n", error.c_str());
    return kExitModuleNotLoaded;
  }
  files->Add(korvo_diag::kViewDocumentName, std::move(view_document));
  std::optional<korvo_diag::PageSecrets> secrets = korvo_diag::PageSecrets::Draw();
  if (!secrets) {
    fprintf(stderr,
            "korvo-diag: no random bytes for the page's link and session (getrandom failed); "
            "the page is not served without them\n");
    return kExitNoSecret;
  }
  if (viewing) {
    return korvo_diag::RunExportView(std::move(*files), std::move(*secrets), options, home,
                                     &signals);
  }
  korvo_diag::ServeChannel channel(std::move(*files), std::move(*secrets), options.port,
                                   options.open_browser, home);
  korvo_diag::ModuleHost host(korvo_diag::ModuleHostOptionsOf(options), home, std::move(module),
                              &signals, &channel);
  return host.Run();
}
