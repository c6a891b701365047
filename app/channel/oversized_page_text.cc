#include "channel/oversized_page_text.h"

#include <json/json.h>

#include "json_text.h"
#include "korvotext/valid_utf8.h"

namespace korvo_diag {
namespace {

constexpr int kInvalidParameter = 106032;
constexpr char kCallIdMember[] = "jsCallId";

// Walks the members of a JSON object from its start, without building any value: a text
// above the cap is only ever seen in part.
class MemberScanner {
 public:
  explicit MemberScanner(std::string_view text) : text_(text) {}

  std::optional<std::string> CallId() {
    if (!Expect('{')) return std::nullopt;
    for (;;) {
      const std::optional<std::string_view> key = StringToken();
      if (!key || !Expect(':')) return std::nullopt;
      SkipBlanks();
      if (Decoded(*key) == kCallIdMember) {
        const std::optional<std::string_view> value = StringToken();
        if (!value) return std::nullopt;
        std::string id = Decoded(*value);
        if (id.empty()) return std::nullopt;
        return id;
      }
      if (!SkipValue() || !Expect(',')) return std::nullopt;
    }
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool Expect(char c) {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A whole string token with its quotes, undecoded.
  std::optional<std::string_view> StringToken() {
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    const size_t start = pos_;
    for (++pos_; pos_ < text_.size(); ++pos_) {
      if (text_[pos_] == '\\') {
        ++pos_;
      } else if (text_[pos_] == '"') {
        ++pos_;
        return text_.substr(start, pos_ - start);
      }
    }
    return std::nullopt;
  }

  // A value of any kind; false when it does not end within the text.
  bool SkipValue() {
    size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (!StringToken()) return false;
      } else if (c == '{' || c == '[') {
        ++depth, ++pos_;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return true;
        --depth, ++pos_;
      } else if (c == ',' && depth == 0) {
        return true;
      } else {
        ++pos_;
      }
      if (depth == 0 && pos_ < text_.size() && (text_[pos_] == ',' || text_[pos_] == '}')) {
        return true;
      }
    }
    return false;
  }

  // The string a token stands for, escapes resolved by the same reader the module uses.
  static std::string Decoded(std::string_view token) {
    Json::Value value;
    if (!host::ParseJsonText(token, &value) || !value.isString()) return std::string();
    return value.asString();
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> JsCallIdAtStart(std::string_view beginning) {
  return MemberScanner(beginning).CallId();
}

std::string OversizedTextAnswer(const std::string& js_call_id) {
  Json::Value answer(Json::objectValue);
  answer["code"] = kInvalidParameter;
  answer["jsCallId"] = korvotext::ValidUtf8(js_call_id);
  answer["success"] = false;
  Json::Value message(Json::objectValue);
  message["data"] = std::move(answer);
  return host::WriteCompactJson(message);
}

}  // namespace korvo_diag
