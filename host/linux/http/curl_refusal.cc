#include "http/curl_refusal.h"

#include <string>

namespace host::linux_host {

void CurlRefusal::Refuse(CURLcode code, const std::string& what) {
  if (code == CURLE_OK || code_ != CURLE_OK) return;
  code_ = code;
  text_ = what + ": " + curl_easy_strerror(code);
}

void CurlRefusal::RefuseLoop(CURLMcode code, const std::string& call) {
  if (code == CURLM_OK || code_ != CURLE_OK) return;
  // Our error space holds libcurl's transfer codes; a loop that ran out of memory says so, any
  // other failure of the loop is one the transfer could not recover from.
  code_ = code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  text_ = call + ": " + curl_multi_strerror(code);
}

std::string CurlRefusal::failed_phase() const { return code_ != CURLE_OK ? "request" : ""; }

std::string CurlRefusal::OptionName(CURLoption option) {
  const curl_easyoption* known = curl_easy_option_by_id(option);
  return known != nullptr && known->name != nullptr ? known->name
                                                    : std::to_string(static_cast<int>(option));
}

}  // namespace host::linux_host
