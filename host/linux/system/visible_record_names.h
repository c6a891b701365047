// Which entries of the host's record folders (telemetry, netrecords) are shown to the module.
// A name starting with '.' is hidden: writers put their temporary files there before they
// rename them into place, so a half-written file is never listed. Only "*.json" files are
// records; anything else in a folder (notes, backups) is not the module's business.
//
// Thread-safety: any thread (pure functions).
#ifndef HOST_LINUX_VISIBLE_RECORD_NAMES_H_
#define HOST_LINUX_VISIBLE_RECORD_NAMES_H_

#include <string>

namespace host::linux_host {

// A plain, visible folder name: not empty, no leading '.', no '/' or NUL.
bool IsVisibleFolderName(const std::string& name);
// A visible folder name that ends in ".json" after a non-empty stem.
bool IsVisibleJsonFileName(const std::string& name);

}  // namespace host::linux_host

#endif  // HOST_LINUX_VISIBLE_RECORD_NAMES_H_
