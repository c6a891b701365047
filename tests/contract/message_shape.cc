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

// With one shape on each side the difference is told inside it; otherwise by whole element.
void CompareArrays(const std::string& path, const Json::Value& expected, const Json::Value& actual,
                   std::vector<std::string>* out) {
  if (expected.size() == 1 && actual.size() == 1) {
    CompareShapes(path + "[]", expected[0], actual[0], out);
    return;
  }
  for (const Json::Value& shape : expected) {
    if (!Contains(actual, shape)) {
      out->push_back(path + "[]: no element of shape " + host::WriteCompactJson(shape));
    }
  }
  for (const Json::Value& shape : actual) {
    if (!Contains(expected, shape)) {
      out->push_back(path + "[]: new element shape " + host::WriteCompactJson(shape));
    }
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
