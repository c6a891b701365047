#include "serve/leading_call_id.h"

#include <json/json.h>

#include <cstring>

#include "json_text.h"

namespace korvo_diag {
namespace {

constexpr char kCallIdKey[] = "\"jsCallId\"";

// Walks JSON tokens without building them; every step fails (returns false) at the end of the
// text it was given.
class TokenWalk {
 public:
  explicit TokenWalk(std::string_view text) : text_(text) {}

  size_t position() const { return at_; }

  bool SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
    return at_ < text_.size();
  }

  bool Take(char wanted) {
    if (!SkipSpace() || text_[at_] != wanted) return false;
    ++at_;
    return true;
  }

  // A string token, quotes and escapes included.
  bool SkipString() {
    if (!SkipSpace() || text_[at_] != '"') return false;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return true;
      }
    }
    return false;
  }

  // Any value: a string, a scalar, or an object or array with everything inside it.
  bool SkipValue() {
    if (!SkipSpace()) return false;
    const char first = text_[at_];
    if (first == '"') return SkipString();
    if (first != '{' && first != '[') {  // a number, true, false or null
      while (at_ < text_.size() && std::strchr(",}] \t\r\n", text_[at_]) == nullptr) ++at_;
      return at_ < text_.size();
    }
    size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        if (!SkipString()) return false;
        continue;
      }
      ++at_;
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return true;
      }
    }
    return false;
  }

 private:
  const std::string_view text_;
  size_t at_ = 0;
};

}  // namespace

std::optional<std::string> LeadingCallId(std::string_view beginning) {
  TokenWalk walk(beginning);
  if (!walk.Take('{')) return std::nullopt;
  do {
    const size_t key_start = (walk.SkipSpace(), walk.position());
    if (!walk.SkipString()) return std::nullopt;
    const std::string_view key = beginning.substr(key_start, walk.position() - key_start);
    if (!walk.Take(':') || !walk.SkipSpace()) return std::nullopt;
    const size_t value_start = walk.position();
    if (key == kCallIdKey) {
      if (!walk.SkipString()) return std::nullopt;
      Json::Value id;
      if (!host::ParseJsonText(beginning.substr(value_start, walk.position() - value_start), &id) ||
          !id.isString() || id.asString().empty()) {
        return std::nullopt;
      }
      return id.asString();
    }
    if (!walk.SkipValue()) return std::nullopt;
  } while (walk.Take(','));
  return std::nullopt;
}

}  // namespace korvo_diag
