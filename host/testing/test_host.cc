#include "test_host.h"

#include "korvotask/korvo_task.h"
#include "kpref/policy_provider.h"
#include "ruv/app_context.h"
#include "ruv/message_queue.h"
#include "tsl/memlog.h"
#include "webview/unify_webview.h"

namespace host::testing {

TestHost::TestHost() : webview_(webview_service_.AddInstance(kWebViewId)) {
  page_.set_webview_id(kWebViewId);
  host::InstallTaskScheduler(&scheduler_);
  host::InstallUnifyWebViewService(&webview_service_);
  host::InstallAppContext(&app_context_);
  host::InstallPolicyProvider(&policy_store_);
  host::InstallMemoryLog(&memory_log_);
  host::InstallMessageQueueService(&message_queue_);
}

TestHost::~TestHost() {
  host::InstallMessageQueueService(nullptr);
  host::InstallMemoryLog(nullptr);
  host::InstallPolicyProvider(nullptr);
  host::InstallAppContext(nullptr);
  host::InstallUnifyWebViewService(nullptr);
  host::InstallTaskScheduler(nullptr);
}

}  // namespace host::testing
