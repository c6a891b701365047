// GoldenNormaliser: makes a run's messages the same from run to run, so the golden files stay
// stable. In every string and every key: exact texts of this run (the home) and patterns
// (ports, file-name stamps, curl's timings) become fixed stand-ins, and ISO-8601 UTC times
// are moved as if the run had started at 2026-01-01T00:00:00Z, to whole days, so a date
// keeps its side of "now". Values under volatile keys become a fixed value of the same JSON
// type, and arrays can be cut to the elements that do not depend on the machine.
//
// Thread-safety: a plain value.
#ifndef TESTS_CONTRACT_GOLDEN_NORMALISER_H_
#define TESTS_CONTRACT_GOLDEN_NORMALISER_H_

#include <json/json.h>

#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace korvo_contract {

// `text` with every occurrence of `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

class GoldenNormaliser {
 public:
  // `now`: the run's start, the origin of the moved times.
  explicit GoldenNormaliser(std::time_t now) : now_(now) {}

  // Every occurrence of `from` becomes `to`.
  void Replace(std::string from, std::string to);
  // Every match of the ECMAScript `pattern` becomes `format` ($01... name its groups, two digits
  // when a digit follows).
  void ReplacePattern(const std::string& pattern, std::string format);
  // Every value under `key`, at any depth, becomes `stand_in` (zero and "" excepted); objects
  // and arrays under it keep their shape with their own scalars made fixed.
  void Fix(std::string key, Json::Value stand_in);
  // An array under `key` keeps only its elements whose `member` is `value`.
  void KeepOnly(std::string key, std::string member, std::string value);

  std::string NormaliseText(std::string text) const;
  Json::Value Normalise(const Json::Value& value) const;

 private:
  struct Kept {
    std::string member;
    std::string value;
  };

  Json::Value NormaliseMember(const std::string& key, const Json::Value& value) const;
  Json::Value FixScalars(const Json::Value& value, const Json::Value& stand_in) const;
  std::string MoveTimes(const std::string& text) const;

  std::time_t now_;
  std::vector<std::pair<std::string, std::string>> replacements_;
  std::vector<std::pair<std::regex, std::string>> patterns_;
  std::map<std::string, Json::Value> fixed_;
  std::map<std::string, Kept> kept_;
};

}  // namespace korvo_contract

#endif  // TESTS_CONTRACT_GOLDEN_NORMALISER_H_
