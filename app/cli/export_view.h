// RunExportView: `korvo-diag serve --view FILE`. It serves the page, with the export the page
// shows read-only, until Ctrl-C, and loads no module: a support engineer's machine needs
// only the library file the page is packed in, and nothing can reach a module that is not there.
// Page texts that arrive all the same are dropped, with one stderr line.
//
// Thread-safety: main thread only; it runs the main loop until a signal ends it.
#ifndef APP_EXPORT_VIEW_H_
#define APP_EXPORT_VIEW_H_

#include <string>

#include "cli/bridge_options.h"
#include "module_host/signal_watch.h"
#include "serve/page_files.h"
#include "serve/page_server.h"

namespace korvo_diag {

// `files` already holds the view document. Returns the exit status: 128 + N after signal N,
// 1 when the page cannot be served.
int RunExportView(PageFiles files, PageSecrets secrets, const BridgeOptions& options,
                  const std::string& home, SignalWatch* signals);

}  // namespace korvo_diag

#endif  // APP_EXPORT_VIEW_H_
