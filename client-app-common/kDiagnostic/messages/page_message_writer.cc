#include "messages/page_message_writer.h"

#include <string_view>

#include "korvotext/valid_utf8.h"

namespace diagnostic {
namespace {

void AppendEscape(char32_t unit, std::string* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[] = {'\\',
                         'u',
                         kHex[(unit >> 12) & 0xF],
                         kHex[(unit >> 8) & 0xF],
                         kHex[(unit >> 4) & 0xF],
                         kHex[unit & 0xF]};
  out->append(escape, sizeof escape);
}

bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t plain_start = pos;
    while (pos < text.size() && IsPlain(static_cast<unsigned char>(text[pos]))) ++pos;
    out->append(text.data() + plain_start, pos - plain_start);
    if (pos == text.size()) break;
    switch (text[pos]) {
      case '"':
        out->append("\\\"");
        ++pos;
        continue;
      case '\\':
        out->append("\\\\");
        ++pos;
        continue;
      case '\b':
        out->append("\\b");
        ++pos;
        continue;
      case '\f':
        out->append("\\f");
        ++pos;
        continue;
      case '\n':
        out->append("\\n");
        ++pos;
        continue;
      case '\r':
        out->append("\\r");
        ++pos;
        continue;
      case '\t':
        out->append("\\t");
        ++pos;
        continue;
      default:
        break;
    }
    const char32_t value = korvotext::DecodeUtf8(text, &pos);
    if (value < 0x10000) {
      AppendEscape(value, out);
    } else {
      AppendEscape(0xD800 + ((value - 0x10000) >> 10), out);
      AppendEscape(0xDC00 + ((value - 0x10000) & 0x3FF), out);
    }
  }
  out->push_back('"');
}

void AppendValue(const Json::Value& value, std::string* out) {
  switch (value.type()) {
    case Json::nullValue:
      out->append("null");
      return;
    case Json::intValue:
      out->append(Json::valueToString(value.asLargestInt()));
      return;
    case Json::uintValue:
      out->append(Json::valueToString(value.asLargestUInt()));
      return;
    case Json::realValue:
      out->append(Json::valueToString(value.asDouble()));
      return;
    case Json::booleanValue:
      out->append(value.asBool() ? "true" : "false");
      return;
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      value.getString(&begin, &end);
      AppendQuoted(std::string_view(begin, static_cast<size_t>(end - begin)), out);
      return;
    }
    case Json::arrayValue: {
      out->push_back('[');
      const Json::ArrayIndex size = value.size();
      for (Json::ArrayIndex i = 0; i < size; ++i) {
        if (i > 0) out->push_back(',');
        AppendValue(value[i], out);
      }
      out->push_back(']');
      return;
    }
    case Json::objectValue: {
      out->push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out->push_back(',');
        first = false;
        const char* name_end = nullptr;
        const char* name = it.memberName(&name_end);
        AppendQuoted(std::string_view(name, static_cast<size_t>(name_end - name)), out);
        out->push_back(':');
        AppendValue(*it, out);
      }
      out->push_back('}');
      return;
    }
  }
}

}  // namespace

void AppendPageMessage(const Json::Value& message, std::string* out) { AppendValue(message, out); }

}  // namespace diagnostic
