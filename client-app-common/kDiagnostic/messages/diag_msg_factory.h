// From page text to a checked command message.
//
// Thread-safety: main thread only (they log through the module's memory-log stream).
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_FACTORY_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_FACTORY_H_

#include <json/json.h>

#include <cstdint>
#include <string>

#include "messages/diag_msg.h"

namespace diagnostic {

// The parsed text; null for empty text, whatever the reader left for invalid text.
Json::Value ParseJsonFromString(const std::string& text);

// A header whose body is the type that `function_name` selects; no body for an unknown name.
WebMsgHeaderPtr CreateMsgFromFuncName(const std::string& function_name);

// The validated command of a page text, or null. On failure *code is the code to answer with
// (0: answer nothing) and *js_call_id the call id that could be read.
WebMsgHeaderPtr JsonToDiagnosticInfo(const std::string& text, std::string* js_call_id,
                                     int32_t* code);

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_MESSAGES_DIAG_MSG_FACTORY_H_
