#include "golden_normaliser.h"

#include <cstdio>

namespace korvo_contract {
namespace {

constexpr std::time_t kStandInNow = 1767225600;  // 2026-01-01T00:00:00Z
constexpr std::time_t kDay = 86400;

const std::regex& IsoTime() {
  static const std::regex pattern(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z)");
  return pattern;
}

std::string IsoText(std::time_t time) {
  std::tm parts{};
  gmtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void GoldenNormaliser::Replace(std::string from, std::string to) {
  if (!from.empty()) replacements_.emplace_back(std::move(from), std::move(to));
}

void GoldenNormaliser::ReplacePattern(const std::string& pattern, std::string format) {
  patterns_.emplace_back(std::regex(pattern), std::move(format));
}

void GoldenNormaliser::Fix(std::string key, Json::Value stand_in) {
  fixed_[std::move(key)] = std::move(stand_in);
}

void GoldenNormaliser::KeepOnly(std::string key, std::string member, std::string value) {
  kept_[std::move(key)] = Kept{std::move(member), std::move(value)};
}

std::string GoldenNormaliser::NormaliseText(std::string text) const {
  for (const auto& [from, to] : replacements_) text = ReplaceAll(std::move(text), from, to);
  for (const auto& [pattern, format] : patterns_) text = std::regex_replace(text, pattern, format);
  return MoveTimes(text);
}

// Whole days between the time and the run's start, counted from the stand-in start.
std::string GoldenNormaliser::MoveTimes(const std::string& text) const {
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), IsoTime()), end; it != end; ++it) {
    const std::smatch& match = *it;
    std::tm parts{};
    parts.tm_year = std::stoi(match[1]) - 1900;
    parts.tm_mon = std::stoi(match[2]) - 1;
    parts.tm_mday = std::stoi(match[3]);
    parts.tm_hour = std::stoi(match[4]);
    parts.tm_min = std::stoi(match[5]);
    parts.tm_sec = std::stoi(match[6]);
    const std::time_t offset = timegm(&parts) - now_;
    const std::time_t days = (offset + (offset < 0 ? -kDay / 2 : kDay / 2)) / kDay;
    out.append(last, match[0].first);
    out += IsoText(kStandInNow + days * kDay);
    last = match[0].second;
  }
  out.append(last, text.cend());
  return out;
}

Json::Value GoldenNormaliser::Normalise(const Json::Value& value) const {
  if (value.isString()) return NormaliseText(value.asString());
  if (value.isArray()) {
    Json::Value out(Json::arrayValue);
    for (const Json::Value& element : value) out.append(Normalise(element));
    return out;
  }
  if (!value.isObject()) return value;
  Json::Value out(Json::objectValue);
  for (const std::string& key : value.getMemberNames()) {
    out[NormaliseText(key)] = NormaliseMember(key, value[key]);
  }
  return out;
}

Json::Value GoldenNormaliser::NormaliseMember(const std::string& key,
                                              const Json::Value& value) const {
  const auto fixed = fixed_.find(key);
  if (fixed != fixed_.end()) return FixScalars(value, fixed->second);
  const auto kept = kept_.find(key);
  if (kept == kept_.end() || !value.isArray()) return Normalise(value);
  Json::Value out(Json::arrayValue);
  for (const Json::Value& element : value) {
    if (element.isObject() && element[kept->second.member] == kept->second.value) {
      out.append(Normalise(element));
    }
  }
  return out;
}

// Zero and the empty text stay, as they mean "did not happen" to the page. A value of another
// type than the stand-in is kept (normalised), so a type the page does not expect still shows
// in the shape.
Json::Value GoldenNormaliser::FixScalars(const Json::Value& value,
                                         const Json::Value& stand_in) const {
  if (value.isArray() || value.isObject()) {
    Json::Value out(value.type());
    for (auto it = value.begin(); it != value.end(); ++it) {
      Json::Value fixed = FixScalars(*it, stand_in);
      if (value.isArray()) {
        out.append(std::move(fixed));
      } else {
        out[it.name()] = std::move(fixed);
      }
    }
    return out;
  }
  if ((value.isNumeric() && value.asDouble() == 0) ||
      (value.isString() && value.asString().empty())) {
    return value;
  }
  const bool same_type = (value.isNumeric() && stand_in.isNumeric()) ||
                         (value.isString() && stand_in.isString()) ||
                         (value.isBool() && stand_in.isBool());
  return same_type ? stand_in : Normalise(value);
}

}  // namespace korvo_contract
