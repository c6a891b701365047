#include "serve/viewed_export.h"

#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "korvotext/valid_utf8.h"

namespace korvo_diag {
namespace {

std::optional<std::string> ReadBounded(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open " + path + ": " + strerror(errno);
    return std::nullopt;
  }
  std::error_code ignored;
  const std::streamoff size = in.tellg();
  if (!std::filesystem::is_regular_file(path, ignored) || size < 0) {
    *error = "cannot read " + path + ": not a file";
    return std::nullopt;
  }
  if (static_cast<unsigned long long>(size) > kMaxViewedExportBytes) {
    *error = path + " is larger than " + std::to_string(kMaxViewedExportBytes >> 20) +
             " MiB; it is not an export";
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  return bytes;
}

// The JSON writer turns every string into valid UTF-8 on its way to the page, so a file that
// is not UTF-8 would reach the page as another document than the one checked here.
bool IsExport(const std::string& text, std::string* why) {
  if (!korvotext::IsValidUtf8(text)) {
    *why = "it is not UTF-8 text";
    return false;
  }
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, why)) {
    *why = "it is not JSON";
    return false;
  }
  if (root.isObject()) {
    for (const char* member : kExportMembers) {
      if (root.isMember(member)) return true;
    }
  }
  *why = "it holds no diagnostic results";
  return false;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> ViewDocumentOf(const std::string& path, std::string* error) {
  std::optional<std::string> text = ReadBounded(path, error);
  if (!text) return std::nullopt;
  std::string why;
  if (!IsExport(*text, &why)) {
    *error = path + " is not an export of the diagnostics page: " + why;
    return std::nullopt;
  }
  Json::Value document(Json::objectValue);
  document["file"] = korvotext::ValidUtf8(BaseName(path));
  document["text"] = std::move(*text);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, document);
}

std::string NoViewDocument() { return "{}"; }

}  // namespace korvo_diag
