#include "json_text.h"

#include <memory>
#include <sstream>

namespace host {
namespace {

Json::CharReader& Reader(JsonSyntax syntax) {
  thread_local const std::unique_ptr<Json::CharReader> lenient(
      Json::CharReaderBuilder().newCharReader());
  thread_local const std::unique_ptr<Json::CharReader> strict([] {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    return builder.newCharReader();
  }());
  return syntax == JsonSyntax::kStrict ? *strict : *lenient;
}

std::unique_ptr<Json::StreamWriter> NewWriter(const char* indentation) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = indentation;
  return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
}

std::string Write(Json::StreamWriter& writer, const Json::Value& json) {
  std::ostringstream out;
  writer.write(json, &out);
  return std::move(out).str();
}

}  // namespace

bool ParseJsonText(std::string_view text, Json::Value* out, std::string* error, JsonSyntax syntax) {
  std::string reason;
  bool parsed = false;
  try {
    parsed = Reader(syntax).parse(text.data(), text.data() + text.size(), out, &reason);
  } catch (const Json::Exception& e) {
    // The reader throws instead of failing when the nesting passes its stack limit.
    reason = e.what();
  }
  if (!parsed) {
    *out = Json::Value();
    if (error != nullptr) *error = std::move(reason);
  }
  return parsed;
}

std::string WriteCompactJson(const Json::Value& json) {
  thread_local const std::unique_ptr<Json::StreamWriter> writer = NewWriter("");
  return Write(*writer, json);
}

std::string WriteIndentedJson(const Json::Value& json) {
  thread_local const std::unique_ptr<Json::StreamWriter> writer = NewWriter("  ");
  return Write(*writer, json) + "\n";
}

}  // namespace host
