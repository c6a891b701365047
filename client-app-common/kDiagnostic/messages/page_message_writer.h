// AppendPageMessage: the compact JSON text of a message for the page. It writes what the JSON
// library's compact writer writes (members in key order, non-ASCII as \u escapes, numbers in
// the library's own form), with two differences: a string that is not valid UTF-8 (a file
// name, certificate field, error text or adapter name from outside) is written with U+FFFD for
// each malformed subpart and keeps every byte after it, where the library's writer would take
// the closing quote into the sequence; and comments are not written.
//
// It appends to `out` and builds no intermediate stream: it runs once for every message.
//
// Thread-safety: pure function.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_PAGE_MESSAGE_WRITER_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_PAGE_MESSAGE_WRITER_H_

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace diagnostic {

void AppendPageMessage(const Json::Value& message, std::string* out);

// The members every message for the page ends up with; the message's own members of these
// names give way to them, except "code" when `code` is empty.
struct CompletedMembers {
  std::string_view js_call_id;
  std::optional<int32_t> code;
  bool success = false;
};

// `message` (an object; anything else counts as an empty one) with `completed` written among
// its members in key order, as if they had been set on it.
void AppendPageMessage(const Json::Value& message, const CompletedMembers& completed,
                       std::string* out);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_PAGE_MESSAGE_WRITER_H_
