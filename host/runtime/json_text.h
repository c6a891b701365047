// JSON text in and out for the module and the host: one reader that never throws and one
// writer, so every place that reads outside text fails the same way and writes the same form.
//
// Thread-safety: any thread (the reader and the writers are per thread).
#ifndef HOST_RUNTIME_JSON_TEXT_H_
#define HOST_RUNTIME_JSON_TEXT_H_

#include <json/json.h>

#include <string>
#include <string_view>

namespace host {

enum class JsonSyntax {
  kLenient,  // the library's default reader: comments and trailing text are tolerated
  kStrict,   // files of ours: one object or array, no comments, nothing after it
};

// Parses the whole text. On any failure, nesting beyond the reader's limit included, returns
// false, sets *out to null (never to what the reader built before it failed) and, when `error`
// is given, says why there.
bool ParseJsonText(std::string_view text, Json::Value* out, std::string* error = nullptr,
                   JsonSyntax syntax = JsonSyntax::kLenient);

// One line, no indentation: the form the page and the bridge exchange.
std::string WriteCompactJson(const Json::Value& json);

// Two-space indentation and a final newline: the form of the files a person may read.
std::string WriteIndentedJson(const Json::Value& json);

}  // namespace host

#endif  // HOST_RUNTIME_JSON_TEXT_H_
