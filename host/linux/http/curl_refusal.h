// CurlRefusal: the first thing libcurl refused while a transfer was being set up or driven, and
// the one place where such a refusal becomes the engine's error: a libcurl code, a text that
// names what was refused, and the failed phase "request" (nothing of the transfer can be
// trusted to have been sent as asked).
//
//   CurlRefusal refusal;
//   refusal.SetOption(easy, CURLOPT_PROTOCOLS_STR, "http,https");
//   refusal.SetOption(easy, CURLOPT_NOPROXY, "");  // skipped once something was refused
//   if (refusal) ... end the transfer with refusal.code() and refusal.text() ...
//
// Thread-safety: none; one per transfer, on the engine thread.
#ifndef HOST_LINUX_HTTP_CURL_REFUSAL_H_
#define HOST_LINUX_HTTP_CURL_REFUSAL_H_

#include <curl/curl.h>

#include <string>

namespace host::linux_host {

class CurlRefusal {
 public:
  // Sets `option` unless something was refused before; a refusal is kept.
  template <typename Value>
  void SetOption(CURL* easy, CURLoption option, Value value) {
    if (code_ != CURLE_OK) return;
    const CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) Refuse(code, "option " + OptionName(option));
  }
  // Keeps `code` (unless CURLE_OK or a refusal is kept already) for what `what` names.
  void Refuse(CURLcode code, const std::string& what);
  // The transfer loop of the multi handle failed: what was in progress cannot go on.
  void RefuseLoop(CURLMcode code, const std::string& call);

  explicit operator bool() const { return code_ != CURLE_OK; }
  CURLcode code() const { return code_; }
  // "option PROTOCOLS_STR: <libcurl's text>"; empty when nothing was refused.
  const std::string& text() const { return text_; }
  // "request" when something was refused, else "".
  std::string failed_phase() const;

 private:
  static std::string OptionName(CURLoption option);

  CURLcode code_ = CURLE_OK;
  std::string text_;
};

}  // namespace host::linux_host

#endif  // HOST_LINUX_HTTP_CURL_REFUSAL_H_
