// PageFiles: the page's files, read out of the zip archive that the module library carries in
// its ".korvo.page" section, each with the media type it is served with, and the documents
// korvo-diag adds for the page (Add).
//
// Thread-safety: immutable after construction; safe for concurrent reads.
#ifndef APP_PAGE_FILES_H_
#define APP_PAGE_FILES_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvo_diag {

class PageFiles {
 public:
  struct File {
    std::string content;
    std::string type;  // media type for Content-Type
  };

  // The archive of the library file at `path`; nothing, with the reason in *error, when the
  // file cannot be read or holds no valid archive.
  static std::optional<PageFiles> FromLibrary(const std::string& path, std::string* error);
  static std::optional<PageFiles> FromArchive(std::string_view zip, std::string* error);

  // Serves `content` as `name` besides the archive's files (replacing one of that name).
  void Add(const std::string& name, std::string content);
  // The file of that archive path, or null.
  const File* Find(std::string_view name) const;
  size_t size() const { return files_.size(); }

 private:
  std::map<std::string, File, std::less<>> files_;
};

// The media type the server sends for a file of this name.
std::string MediaTypeOf(std::string_view name);

}  // namespace korvo_diag

#endif  // APP_PAGE_FILES_H_
