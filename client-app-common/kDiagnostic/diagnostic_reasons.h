// Stable keys for the fixed English words the module passes on in its messages (probe statuses,
// the web service's own words and the certificate verification's errors), so the page can word
// them in the reader's language. Each message keeps its text and carries the key beside it
// ("reason"); words without a row here get no key and the page shows the text. libcurl's errors
// need none: the page words them by "curl_err_code".
//
// Written once: the page's two catalogues hold a "reason.<key>" sentence for every key of this
// list, and a test holds them to it.
//
// Thread-safety: any thread (constant data, pure functions).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_REASONS_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_REASONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace diagnostic {

// What a row is matched against.
enum class ReasonSource : uint8_t {
  kProbeText,    // the description of a probe's outcome (its own words or the system's)
  kWebText,      // "curl_err_msg" of a web-service result, where the web service wrote it
  kVerifyError,  // "Verify Error" of a certificate check (OpenSSL's words)
};

struct ReasonRow {
  const char* key;
  ReasonSource source;
  const char* text;
};

extern const ReasonRow kReasons[];
extern const size_t kReasonCount;

// The key of the row of `source` whose words are `text`; nullptr when none is.
const char* ReasonForText(ReasonSource source, const std::string& text);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_DIAGNOSTIC_REASONS_H_
