#include "messages/page_message_writer.h"

#include <charconv>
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

// The two-character escape the library writes for `c`, or null.
const char* ShortEscape(char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

void AppendQuoted(std::string_view text, std::string* out) {
  out->push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t plain_start = pos;
    while (pos < text.size() && IsPlain(static_cast<unsigned char>(text[pos]))) ++pos;
    out->append(text.data() + plain_start, pos - plain_start);
    if (pos == text.size()) break;
    if (const char* escape = ShortEscape(text[pos])) {
      out->append(escape);
      ++pos;
      continue;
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

// The library's form of an integer (plain decimal), without its temporary string.
template <typename Integer>
void AppendInteger(Integer value, std::string* out) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, end.ptr);
}

// Starts one member of an object: the comma before it, its quoted name and the colon.
void AppendMember(std::string_view name, bool* first, std::string* out) {
  if (!*first) out->push_back(',');
  *first = false;
  AppendQuoted(name, out);
  out->push_back(':');
}

void AppendValue(const Json::Value& value, std::string* out) {
  switch (value.type()) {
    case Json::nullValue:
      out->append("null");
      return;
    case Json::intValue:
      AppendInteger(value.asLargestInt(), out);
      return;
    case Json::uintValue:
      AppendInteger(value.asLargestUInt(), out);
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
        const char* name_end = nullptr;
        const char* name = it.memberName(&name_end);
        AppendMember(std::string_view(name, static_cast<size_t>(name_end - name)), &first, out);
        AppendValue(*it, out);
      }
      out->push_back('}');
      return;
    }
  }
}

}  // namespace

void AppendPageMessage(const Json::Value& message, std::string* out) { AppendValue(message, out); }

void AppendPageMessage(const Json::Value& message, const CompletedMembers& completed,
                       std::string* out) {
  // The completed members in the library's key order; "code" only when it is given.
  enum Completed { kCode, kJsCallId, kSuccess };
  constexpr std::string_view kNames[] = {"code", "jsCallId", "success"};
  const auto append_completed = [&](int which, bool* first) {
    AppendMember(kNames[which], first, out);
    if (which == kCode) {
      AppendInteger(*completed.code, out);
    } else if (which == kJsCallId) {
      AppendQuoted(completed.js_call_id, out);
    } else {
      out->append(completed.success ? "true" : "false");
    }
  };
  int next = completed.code ? kCode : kJsCallId;
  bool first = true;
  out->push_back('{');
  if (message.isObject()) {
    for (auto it = message.begin(); it != message.end(); ++it) {
      const char* name_end = nullptr;
      const char* name_begin = it.memberName(&name_end);
      const std::string_view name(name_begin, static_cast<size_t>(name_end - name_begin));
      while (next <= kSuccess && kNames[next] < name) append_completed(next++, &first);
      if (next <= kSuccess && kNames[next] == name) {
        append_completed(next++, &first);
        continue;
      }
      AppendMember(name, &first, out);
      AppendValue(*it, out);
    }
  }
  while (next <= kSuccess) append_completed(next++, &first);
  out->push_back('}');
}

}  // namespace diagnostic
