#include "stores/config_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "json_text.h"

namespace host::linux_host {
namespace {

// The reader's message spans lines ("* Line 3, Column 5\n  Syntax error ..."); stderr gets one.
std::string OneLineMessage(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The first line the reader's message names ("* Line 3, Column 5"), or 0.
int FirstLineNamed(const std::string& message) {
  const size_t at = message.find("Line ");
  return at == std::string::npos ? 0 : std::atoi(message.c_str() + at + 5);
}

}  // namespace

ConfigFile::ConfigFile(std::string path) : path_(std::move(path)) {}

bool ConfigFile::Reload() {
  root_ = Json::Value(Json::objectValue);
  text_.clear();
  std::ifstream in(path_, std::ios::binary);
  if (!in.is_open()) return false;
  text_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Json::Value root;
  std::string error;
  if (!ParseJsonText(text_, &root, &error, JsonSyntax::kStrict)) {
    Say(FirstLineNamed(error), "not valid JSON, so it is ignored: " + OneLineMessage(error));
    return false;
  }
  if (!root.isObject()) {
    Say(LineOf(root), "the configuration must be a JSON object, so it is ignored");
    return false;
  }
  root_ = std::move(root);
  return true;
}

std::optional<bool> ConfigFile::Bool(const std::string& key) const {
  const Json::Value* value = Find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->isBool()) return WrongType(*value, key, "true or false");
  return value->asBool();
}

std::optional<std::string> ConfigFile::Text(const std::string& key) const {
  const Json::Value* value = Find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->isString()) return WrongType(*value, key, "a text in double quotes");
  return value->asString();
}

std::optional<int32_t> ConfigFile::Int(const std::string& key) const {
  const Json::Value* value = Find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->isInt()) return WrongType(*value, key, "a whole number");
  return value->asInt();
}

std::optional<uint64_t> ConfigFile::UInt64(const std::string& key) const {
  const Json::Value* value = Find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->isUInt64()) return WrongType(*value, key, "a whole number of at least 0");
  return value->asUInt64();
}

bool ConfigFile::HasObject(const std::string& key) const {
  const Json::Value* value = Find(key);
  if (value == nullptr) return false;
  if (value->isObject()) return true;
  WrongType(*value, key, "an object");
  return false;
}

const Json::Value* ConfigFile::Array(const std::string& key) const {
  const Json::Value* value = Find(key);
  if (value == nullptr || value->isArray()) return value;
  WrongType(*value, key, "an array");
  return nullptr;
}

const Json::Value* ConfigFile::Find(const std::string& key) const {
  const Json::Value* at = &root_;
  size_t start = 0;
  while (true) {
    const size_t slash = key.find('/', start);
    const std::string name = key.substr(start, slash - start);
    const Json::Value* next = at->find(name.data(), name.data() + name.size());
    if (next == nullptr || slash == std::string::npos) return next;
    const std::string parent = key.substr(0, slash);
    if (!next->isObject()) {
      WrongType(*next, parent, "an object");
      return nullptr;
    }
    at = next;
    start = slash + 1;
  }
}

std::nullopt_t ConfigFile::WrongType(const Json::Value& value, const std::string& key,
                                     const char* expected) const {
  Say(LineOf(value), "\"" + key + "\" must be " + expected + "; it is ignored");
  return std::nullopt;
}

void ConfigFile::Say(int line, const std::string& what) const {
  const std::string where = line > 0 ? path_ + ":" + std::to_string(line) : path_;
  const std::string message = "korvo-diag: " + where + ": " + what;
  if (!said_.insert(message).second) return;
  fprintf(stderr, "%s\n", message.c_str());
}

int ConfigFile::LineOf(const Json::Value& value) const {
  const size_t offset = std::min<size_t>(static_cast<size_t>(value.getOffsetStart()), text_.size());
  return 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + offset, '\n'));
}

}  // namespace host::linux_host
