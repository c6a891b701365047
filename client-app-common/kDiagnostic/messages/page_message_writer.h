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

#include <string>

namespace diagnostic {

void AppendPageMessage(const Json::Value& message, std::string* out);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_PAGE_MESSAGE_WRITER_H_
