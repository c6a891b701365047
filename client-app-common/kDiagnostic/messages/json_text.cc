#include "messages/json_text.h"

#include <memory>
#include <sstream>

namespace diagnostic {
namespace {

Json::CharReader& Reader() {
  thread_local const std::unique_ptr<Json::CharReader> reader(
      Json::CharReaderBuilder().newCharReader());
  return *reader;
}

Json::StreamWriter& Writer() {
  thread_local const std::unique_ptr<Json::StreamWriter> writer([] {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return builder.newStreamWriter();
  }());
  return *writer;
}

}  // namespace

bool ParseJsonText(std::string_view text, Json::Value* out) {
  try {
    return Reader().parse(text.data(), text.data() + text.size(), out, nullptr);
  } catch (const Json::Exception&) {
    // The reader throws instead of failing when the nesting passes its stack limit.
    return false;
  }
}

std::string WriteCompactJson(const Json::Value& json) {
  std::ostringstream out;
  Writer().write(json, &out);
  return std::move(out).str();
}

}  // namespace diagnostic
