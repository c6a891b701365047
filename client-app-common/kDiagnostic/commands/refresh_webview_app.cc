// "RefreshWebviewApp": another web view of the client, reloaded.
#include "command_context.h"
#include "diagnostic_result_codes.h"
#include "messages/command_bodies.h"
#include "webview/unify_webview.h"

namespace diagnostic {

ResultCode HandleRefreshWebviewApp(CommandContext& /*ctx*/, const WebMsgHeaderPtr& /*message*/,
                                   WebviewTaskInfo& info) {
  IUnifyWebViewService* service = Ruv::GetUnifyWebViewService();
  if (service == nullptr) return RESULT_DIAGNOSTIC_INTERNAL_ERROR;
  // An id that names no instance is no error: the view may have closed meanwhile.
  if (IUnifyWebViewInstance* instance =
          service->GetInstance(ruv_str_convert::Utf8ToWide(info.webviewGuid))) {
    instance->Reload();
  }
  return RESULT_DIAGNOSTIC_SUCCESS;
}

}  // namespace diagnostic
