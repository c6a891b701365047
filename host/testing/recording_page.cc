/*
 * Records each request the module makes of the page, as UTF-8 in call order, and answers with the
 * results the test configured; ClearRecords empties the records and the counter but keeps those
 * configured answers and the id.
 */
#include "recording_page.h"

#include "recording_webview.h"

namespace host::testing {

void RecordingPage::PostMessageToPage(const Ruv::CStringW& message) {
  messages_.push_back(ruv_str_convert::WideToUtf8(message));
}

bool RecordingPage::ShowFileExplorer(const Ruv::CStringW& path) {
  explorer_paths_.push_back(ruv_str_convert::WideToUtf8(path));
  return explorer_result_;
}

bool RecordingPage::ShowCertViewer(const Ruv::CStringW& cert_fields) {
  cert_viewer_texts_.push_back(ruv_str_convert::WideToUtf8(cert_fields));
  return cert_viewer_result_;
}

void RecordingPage::GetWebviewId(Ruv::CStringW* id) {
  ++webview_id_requests_;
  // A null out pointer is still counted as a request, so tests can see calls that asked for
  // nothing.
  if (id != nullptr) *id = webview_id_;
}

std::vector<Json::Value> RecordingPage::MessagesAsJson() const {
  std::vector<Json::Value> parsed;
  for (const std::string& message : messages_) {
    parsed.push_back(RecordingWebViewInstance::ParseJson(message).value_or(Json::Value()));
  }
  return parsed;
}

void RecordingPage::ClearRecords() {
  messages_.clear();
  explorer_paths_.clear();
  cert_viewer_texts_.clear();
  webview_id_requests_ = 0;
}

}  // namespace host::testing
