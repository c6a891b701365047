// BridgePage: the host's diagnostic page object in the bridge. Messages for the page go to the
// output callback like those of the web view; requests to show a file or a certificate become
// one line each on stderr.
//
// Thread-safety: main thread only.
#ifndef APP_BRIDGE_PAGE_H_
#define APP_BRIDGE_PAGE_H_

#include <functional>
#include <string>

#include "diagnostic/diagnostic_page.h"

namespace korvo_diag {

class BridgePage : public diagnostic::IDiagnosticPage {
 public:
  using TextCallback = std::function<void(const std::string& utf8_text)>;

  BridgePage(Ruv::CStringW webview_id, TextCallback on_page_message);

  void PostMessageToPage(const Ruv::CStringW& message) override;
  bool ShowFileExplorer(const Ruv::CStringW& path) override;
  bool ShowCertViewer(const Ruv::CStringW& cert_fields) override;
  void GetWebviewId(Ruv::CStringW* id) override;

 private:
  const Ruv::CStringW webview_id_;
  const TextCallback on_page_message_;
};

}  // namespace korvo_diag

#endif  // APP_BRIDGE_PAGE_H_
