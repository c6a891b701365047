#include "golden_file.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "json_text.h"

namespace korvo_contract {

bool GoldenUpdateRequested() {
  const char* value = std::getenv("KORVO_UPDATE_GOLDEN");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

bool ReadGolden(const std::string& path, Json::Value* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return host::ParseJsonText(text, out, error, host::JsonSyntax::kStrict);
}

bool WriteGolden(const std::string& path, const Json::Value& document) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << host::WriteIndentedJson(document);
  return static_cast<bool>(out.flush());
}

}  // namespace korvo_contract
