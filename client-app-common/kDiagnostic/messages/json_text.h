// Compact JSON text in and out, the way the page expects it: one line, no indentation.
//
// Thread-safety: any thread (the reader and writer are per thread).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_JSON_TEXT_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_JSON_TEXT_H_

#include <json/json.h>

#include <string>
#include <string_view>

namespace diagnostic {

// Parses the whole text with the library's default reader settings. On failure (including
// nesting beyond the reader's limit) returns false and leaves in *out what the reader left.
bool ParseJsonText(std::string_view text, Json::Value* out);

// Writes `json` with a stream writer whose "indentation" is the empty string.
std::string WriteCompactJson(const Json::Value& json);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_JSON_TEXT_H_
