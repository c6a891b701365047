/*
 * The host's diagnostic page for the bridge. Page messages go as UTF-8 to the callback, and show
 * requests only become stderr lines.
 */
#include "module_host/bridge_page.h"

#include <cstdio>
#include <utility>

#include "module_host/printable_text.h"

namespace korvo_diag {
namespace {

// One stderr line, whatever line breaks or control characters the text holds.
void Say(const char* what, const Ruv::CStringW& text) {
  // PrintableText keeps the text on one stderr line.
  const std::string line = PrintableText(ruv_str_convert::WideToUtf8(text));
  fprintf(stderr, "korvo-diag: %s: %s\n", what, line.c_str());
}

}  // namespace

BridgePage::BridgePage(Ruv::CStringW webview_id, TextCallback on_page_message)
    : webview_id_(std::move(webview_id)), on_page_message_(std::move(on_page_message)) {}

void BridgePage::PostMessageToPage(const Ruv::CStringW& message) {
  on_page_message_(ruv_str_convert::WideToUtf8(message));
}

bool BridgePage::ShowFileExplorer(const Ruv::CStringW& path) {
  Say("show in file explorer", path);
  // Reported as done, since the stderr line is how the bridge shows it.
  return true;
}

bool BridgePage::ShowCertViewer(const Ruv::CStringW& cert_fields) {
  Say("show certificate viewer", cert_fields);
  return true;
}

void BridgePage::GetWebviewId(Ruv::CStringW* id) {
  // A null out-pointer is ignored.
  if (id != nullptr) *id = webview_id_;
}

}  // namespace korvo_diag
