// RecordingPage: the host's diagnostic page object for unit tests. It records what the module
// asks of the page and answers with configured results.
//
// IMPORTANT: Thread-safety: main thread only, like the contract.
#ifndef HOST_TESTING_RECORDING_PAGE_H_
#define HOST_TESTING_RECORDING_PAGE_H_

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

#include "diagnostic/diagnostic_page.h"
#include "ruv/cstring.h"

namespace host::testing {

class RecordingPage : public diagnostic::IDiagnosticPage {
 public:
  RecordingPage() = default;
  RecordingPage(const RecordingPage&) = delete;
  RecordingPage& operator=(const RecordingPage&) = delete;

  // diagnostic::IDiagnosticPage
  void PostMessageToPage(const Ruv::CStringW& message) override;   // slot 1: recorded
  bool ShowFileExplorer(const Ruv::CStringW& path) override;       // slot 2: recorded
  bool ShowCertViewer(const Ruv::CStringW& cert_fields) override;  // slot 3: recorded
  void GetWebviewId(Ruv::CStringW* id) override;                   // slot 4: counted

  // Records, as UTF-8, in call order.
  const std::vector<std::string>& messages() const { return messages_; }
  // The messages parsed as JSON; a text that is not valid JSON gives a null value.
  std::vector<Json::Value> MessagesAsJson() const;
  const std::vector<std::string>& explorer_paths() const { return explorer_paths_; }
  const std::vector<std::string>& cert_viewer_texts() const { return cert_viewer_texts_; }
  int webview_id_requests() const { return webview_id_requests_; }
  void ClearRecords();

  // Results of slots 2 and 3 (default true) and the id of slot 4 (default empty: no web view).
  void set_explorer_result(bool shown) { explorer_result_ = shown; }
  void set_cert_viewer_result(bool shown) { cert_viewer_result_ = shown; }
  void set_webview_id(Ruv::CStringW id) { webview_id_ = std::move(id); }

 private:
  std::vector<std::string> messages_;
  std::vector<std::string> explorer_paths_;
  std::vector<std::string> cert_viewer_texts_;
  int webview_id_requests_ = 0;
  bool explorer_result_ = true;
  bool cert_viewer_result_ = true;
  Ruv::CStringW webview_id_;
};

}  // namespace host::testing

#endif  // HOST_TESTING_RECORDING_PAGE_H_
