// ViewedExport: the export file of `korvo-diag serve --view FILE`, checked and wrapped for the
// page, which asks for it as kViewDocumentName behind the same cookie as every other file.
//
// Thread-safety: pure functions.
#ifndef APP_VIEWED_EXPORT_H_
#define APP_VIEWED_EXPORT_H_

#include <cstddef>
#include <optional>
#include <string>

namespace korvo_diag {

// The page's name for the document; served in every serve mode, so the page asks without a
// refusal when no file is viewed.
inline constexpr char kViewDocumentName[] = "view.json";
// Far above the exports a session makes; the page refuses larger files alike.
inline constexpr size_t kMaxViewedExportBytes = 32 << 20;

// The members the page writes into an export, as the page's protocol names them (ExportMember);
// an object with one of them is an export.
inline constexpr const char* kExportMembers[] = {"advancedTest",   "meetingTest", "meshTest",
                                                 "networkTest",    "pingTest",    "appSetting",
                                                 "connectionCheck", "mediaPath"};

// {"file": the file's base name, "text": its content}: an export the page shows read-only. The
// text is the file's bytes as they are, so the page reads the document that was checked here.
// Nothing, with a sentence in *error, when the file cannot be read, is larger than
// kMaxViewedExportBytes, is not UTF-8, is not JSON or is JSON of another shape (an object with
// none of the export's members).
std::optional<std::string> ViewDocumentOf(const std::string& path, std::string* error);
// What the page is handed when no file is viewed.
std::string NoViewDocument();

}  // namespace korvo_diag

#endif  // APP_VIEWED_EXPORT_H_
