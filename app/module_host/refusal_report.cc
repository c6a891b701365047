/*
 * Does nothing when the stream is null. OnPageText checks each page text before it reaches the
 * module and prints the first reason the module would not answer it. OnModuleText prints a line
 * for each non-zero int64 code that has no msg_type, adding the error the memory log reports since
 * the last look. Calling logged_error_ in OnPageText sets aside earlier errors, so the error named
 * belongs to the current text.
 */
#include "module_host/refusal_report.h"

#include "json_text.h"
#include "module_host/printable_text.h"
#include "module_host/result_code_text.h"

namespace korvo_diag {
namespace {

constexpr size_t kExcerptBytes = 60;
constexpr size_t kLoggedBytes = 200;

// A 100-byte text, for example, prints as its first 60 bytes, escaped, followed by "...".
std::string Excerpt(const std::string& text, size_t bytes = kExcerptBytes) {
  if (text.size() <= bytes) return PrintableText(text);
  return PrintableText(text.substr(0, bytes)) + "...";
}

}  // namespace

void RefusalReport::OnPageText(const std::string& text) {
  if (out_ == nullptr) return;
  logged_error_();  // an error of earlier work is not this text's
  Json::Value root;
  const char* reason = nullptr;
  // The checks run in order, so only the first failing reason is printed.
  if (!host::ParseJsonText(text, &root)) {
    reason = "not JSON text";
  } else if (!root.isObject()) {
    reason = "not a JSON object";
  } else if (!root["jsCallId"].isString() || root["jsCallId"].asString().empty()) {
    reason = "no jsCallId, the module answers nothing";
  }
  if (reason == nullptr) return;
  fprintf(out_, "korvo-diag: page text refused (%s): %s\n", reason, Excerpt(text).c_str());
}

void RefusalReport::OnModuleText(const std::string& text) {
  if (out_ == nullptr) return;
  Json::Value root;
  if (!host::ParseJsonText(text, &root) || !root.isObject()) return;
  const Json::Value& message = root["data"].isObject() ? root["data"] : root;
  const Json::Value& code = message["code"];
  // Only a non-zero int64 code without a msg_type is treated as a start error; a message carrying
  // a msg_type is skipped.
  if (!code.isInt64() || code.asInt64() == 0 || !message["msg_type"].isNull()) return;
  const std::string call_id =
      message["jsCallId"].isString() ? Excerpt(message["jsCallId"].asString()) : "";
  const long long value = code.asInt64();
  // Taking the logged error here also clears it, so the next report does not repeat it.
  const std::string logged = logged_error_();
  const std::string why =
      std::string(ResultCodeText(value)) +
      (logged.empty() ? "" : " (the module logged: " + Excerpt(logged, kLoggedBytes) + ")");
  // A taskId marks one task's start error; without one, the whole call failed.
  if (message["taskId"].isUInt64()) {
    fprintf(out_, "korvo-diag: task %llu of call %s not started: %lld %s\n",
            static_cast<unsigned long long>(message["taskId"].asUInt64()), call_id.c_str(), value,
            why.c_str());
  } else {
    fprintf(out_, "korvo-diag: call %s failed: %lld %s\n", call_id.c_str(), value, why.c_str());
  }
}

}  // namespace korvo_diag
