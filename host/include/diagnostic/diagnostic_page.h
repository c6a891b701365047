// The host's diagnostic page object: the host side of the page that shows the module. The
// module receives it through IDiagnosticDelegate::diagnostic_page_ and never owns it.
//
// Thread-safety: main thread only.
#ifndef HOST_INCLUDE_DIAGNOSTIC_DIAGNOSTIC_PAGE_H_
#define HOST_INCLUDE_DIAGNOSTIC_DIAGNOSTIC_PAGE_H_

#include "ruv/cstring.h"

namespace diagnostic {

class IDiagnosticPage {
 public:
  virtual ~IDiagnosticPage() = default;
  // slot 1: a message for the page when no web view is attached.
  virtual void PostMessageToPage(const Ruv::CStringW& message) = 0;
  // slot 2: shows a folder or a file in the file explorer; true when shown.
  virtual bool ShowFileExplorer(const Ruv::CStringW& path) = 0;
  // slot 3: shows a certificate in the system viewer; true when shown.
  virtual bool ShowCertViewer(const Ruv::CStringW& cert_fields) = 0;
  // slot 4: the id of the web view that shows the page; empty when none.
  virtual void GetWebviewId(Ruv::CStringW* id) = 0;
};

}  // namespace diagnostic

#endif  // HOST_INCLUDE_DIAGNOSTIC_DIAGNOSTIC_PAGE_H_
