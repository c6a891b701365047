// PageOutlet: the one way out to the page. A message is written completed with its call id,
// "code" and "success" and handed to the attached web view (as a native2js script) or, when
// none is attached, to the host's page object; notifications are messages with an empty call
// id.
//
// The page object is read through the delegate's diagnostic_page_ slot at every post, since the
// host may set it at any time. Ownership: shared by the framework and what posts for it later
// (the task table, answers that arrive after their command); the slot it reads must outlive it.
// Thread-safety: main thread only.
#ifndef CLIENT_APP_COMMON_KDIAGNOSTIC_PAGE_OUTLET_H_
#define CLIENT_APP_COMMON_KDIAGNOSTIC_PAGE_OUTLET_H_

#include <json/json.h>

#include <string>

#include "diagnostic/diagnostic_page.h"
#include "diagnostic_result_codes.h"
#include "ruv/cstring.h"
#include "webview/unify_webview.h"

namespace diagnostic {

class PageOutlet {
 public:
  // `page_slot` is the delegate's diagnostic_page_.
  explicit PageOutlet(IDiagnosticPage* const* page_slot) : pageSlot_(page_slot) {}
  PageOutlet(const PageOutlet&) = delete;
  PageOutlet& operator=(const PageOutlet&) = delete;

  // Posts `message` completed with its call id, "code" and "success" (written with it; the
  // value itself is left as it is). False when there is neither an attached web view nor a
  // page object.
  bool Post(const std::string& js_call_id, ResultCode code, const Json::Value& message);
  // Posts a notification: empty call id, code 0.
  void Notify(const Json::Value& message) {
    Post(std::string(), RESULT_DIAGNOSTIC_SUCCESS, message);
  }

  // Attaches the instance when the host's web-view service knows it, adding `sink` to it.
  void Attach(const Ruv::CStringW& instance_id, IUnifyWebViewInstSink* sink);
  // Detaches `instance_id`, or the attached instance when it is empty.
  void Detach(const Ruv::CStringW& instance_id, IUnifyWebViewInstSink* sink);

  // The host's page object, or null.
  IDiagnosticPage* page() const { return *pageSlot_; }
  // Asks the page object to show `path`; false (and logged) when it cannot.
  bool ShowExplorer(const Ruv::CStringW& path) const;

 private:
  IUnifyWebViewInstance* AttachedInstance() const;

  IDiagnosticPage* const* const pageSlot_;  // not owned
  Ruv::CStringW webviewInstanceId_;
};

}  // namespace diagnostic

#endif  // CLIENT_APP_COMMON_KDIAGNOSTIC_PAGE_OUTLET_H_
