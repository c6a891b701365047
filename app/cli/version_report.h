// PrintVersionReport: what `korvo-diag --version` prints for a support engineer: the program's
// client version, the one the module reports, the module file with its build id, and the
// versions of the libraries the program runs with. One "label  value" line each.
//
// Thread-safety: main thread only (it loads and starts the module for a moment).
#ifndef APP_VERSION_REPORT_H_
#define APP_VERSION_REPORT_H_

#include <cstdio>
#include <string>

namespace korvo_diag {

// Writes the report to `out` and returns 0, or 1 when the module cannot be loaded or does not
// say its version; the report then says why in place of the module's lines. `module_path`
// empty: the module korvo-diag would load by default.
int PrintVersionReport(const std::string& module_path, FILE* out);

}  // namespace korvo_diag

#endif  // APP_VERSION_REPORT_H_
