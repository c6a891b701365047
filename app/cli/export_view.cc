/*
 * Serves the page with no module behind it. The first page text prints one stderr notice, every
 * action is refused, and the loop runs until the SignalWatch descriptor reports a signal.
 */
#include "cli/export_view.h"

#include <cstdio>
#include <utility>

#include "loop/event_loop.h"
#include "serve/serve_channel.h"

namespace korvo_diag {

int RunExportView(PageFiles files, PageSecrets secrets, const BridgeOptions& options,
                  const std::string& home, SignalWatch* signals) {
  host::linux_host::EventLoop loop;
  ServeChannel channel(std::move(files), std::move(secrets), options.port, options.open_browser,
                       home);
  bool told = false;
  PageChannel::Host host;
  host.loop = &loop;
  // told keeps the notice to a single line, however many texts arrive.
  host.deliver_page_text = [&told](const std::string& /*text*/) {
    if (told) return;
    told = true;
    fprintf(stderr, "korvo-diag: viewing a file: page texts are dropped, no module is loaded\n");
  };
  host.run_action = [](const std::string& /*name*/, const std::string& /*argument*/) {
    return false;
  };
  host.end_of_input = [] {};
  int signal_number = 0;
  const int signal_fd = signals->fd();
  if (signal_fd >= 0) {
    loop.WatchReadable(signal_fd, [&] {
      signal_number = signals->Take();
      if (signal_number != 0) loop.Quit();
    });
  }
  // If Start fails the loop never runs, and the function returns 1 after the watch and the channel
  // are torn down.
  const bool served = channel.Start(std::move(host));
  if (served) loop.Run();
  if (signal_fd >= 0) loop.StopWatching(signal_fd);
  channel.Stop();
  if (!served) return 1;
  fprintf(stderr, "korvo-diag: signal %d, stopping\n", signal_number);
  // For example, SIGINT (2) gives 130.
  return 128 + signal_number;
}

}  // namespace korvo_diag
