#include "message_shape.h"

#include <algorithm>

#include "json_text.h"

namespace korvo_contract {
namespace {

std::string TypeName(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
      return "number";
    case Json::stringValue:
      return "string";
    case Json::booleanValue:
      return "boolean";
    case Json::arrayValue:
      return "array";
    case Json::objectValue:
      return "object";
  }
  return "unknown";
}

bool Contains(const Json::Value& shapes, const Json::Value& shape) {
  for (const Json::Value& each : shapes) {
    if (each == shape) return true;
  }
  return false;
}

void CompareShapes(const std::string& path, const Json::Value& expected, const Json::Value& actual,
                   std::vector<std::string>* out);

void CompareObjects(const std::string& path, const Json::Value& expected, const Json::Value& actual,
                    std::vector<std::string>* out) {
  for (const std::string& key : expected.getMemberNames()) {
    if (!actual.isMember(key)) {
      out->push_back(path + ": key \"" + key + "\" missing");
    } else {
      CompareShapes(path + "." + key, expected[key], actual[key], out);
    }
  }
  for (const std::string& key : actual.getMemberNames()) {
    if (!expected.isMember(key)) out->push_back(path + ": key \"" + key + "\" is new");
  }
}

std::vector<Json::Value> Unmatched(const Json::Value& shapes, const Json::Value& others) {
  std::vector<Json::Value> unmatched;
  for (const Json::Value& shape : shapes) {
    if (!Contains(others, shape)) unmatched.push_back(shape);
  }
  return unmatched;
}

// Element shapes found on one side only are paired with their nearest counterpart (fewest
// differences), so a renamed key is told inside the message it belongs to.
void CompareArrays(const std::string& path, const Json::Value& expected, const Json::Value& actual,
                   std::vector<std::string>* out) {
  std::vector<Json::Value> gone = Unmatched(expected, actual);
  std::vector<Json::Value> added = Unmatched(actual, expected);
  while (!gone.empty() && !added.empty()) {
    size_t best_gone = 0, best_added = 0;
    std::vector<std::string> best;
    for (size_t g = 0; g < gone.size(); ++g) {
      for (size_t a = 0; a < added.size(); ++a) {
        std::vector<std::string> differences;
        CompareShapes(path + "[]", gone[g], added[a], &differences);
        if ((g == 0 && a == 0) || differences.size() < best.size()) {
          best = std::move(differences);
          best_gone = g;
          best_added = a;
        }
      }
    }
    out->insert(out->end(), best.begin(), best.end());
    gone.erase(gone.begin() + static_cast<long>(best_gone));
    added.erase(added.begin() + static_cast<long>(best_added));
  }
  for (const Json::Value& shape : gone) {
    out->push_back(path + "[]: no element of shape " + host::WriteCompactJson(shape));
  }
  for (const Json::Value& shape : added) {
    out->push_back(path + "[]: new element shape " + host::WriteCompactJson(shape));
  }
}

void CompareShapes(const std::string& path, const Json::Value& expected, const Json::Value& actual,
                   std::vector<std::string>* out) {
  if (expected.type() != actual.type()) {
    out->push_back(path + ": " + host::WriteCompactJson(expected) + " became " +
                   host::WriteCompactJson(actual));
  } else if (expected.isObject()) {
    CompareObjects(path, expected, actual, out);
  } else if (expected.isArray()) {
    CompareArrays(path, expected, actual, out);
  } else if (expected != actual) {
    out->push_back(path + ": " + expected.asString() + " became " + actual.asString());
  }
}

}  // namespace

Json::Value ShapeOf(const Json::Value& value) {
  if (value.isObject()) {
    Json::Value shape(Json::objectValue);
    for (const std::string& key : value.getMemberNames()) shape[key] = ShapeOf(value[key]);
    return shape;
  }
  if (!value.isArray()) return TypeName(value);
  std::vector<Json::Value> distinct;
  for (const Json::Value& element : value) {
    Json::Value shape = ShapeOf(element);
    if (std::find(distinct.begin(), distinct.end(), shape) == distinct.end()) {
      distinct.push_back(std::move(shape));
    }
  }
  std::sort(distinct.begin(), distinct.end());
  Json::Value shapes(Json::arrayValue);
  for (Json::Value& shape : distinct) shapes.append(std::move(shape));
  return shapes;
}

std::vector<std::string> ShapeDifferences(const Json::Value& expected, const Json::Value& actual) {
  std::vector<std::string> differences;
  CompareShapes("", ShapeOf(expected), ShapeOf(actual), &differences);
  return differences;
}

}  // namespace korvo_contract
