// TestHost: one of each host double, installed as the host's services for as long as it lives.
//
//   class FrameworkTest : public ::testing::Test {
//    protected:
//     host::testing::TestHost host_;
//   };
//
// The constructor installs the scheduler, web-view service, app context, policy store, memory
// log and message-queue service (host::Install...) and creates the web-view instance
// kWebViewId; the page object, which the host hands to the module itself, answers kWebViewId
// from slot 4. The destructor uninstalls them all (null). Only one TestHost may live at a time.
//
// IMPORTANT: Thread-safety: create and destroy on the test's main thread.
#ifndef HOST_TESTING_TEST_HOST_H_
#define HOST_TESTING_TEST_HOST_H_

#include "memory_app_context.h"
#include "memory_policy_store.h"
#include "message_queue_service.h"
#include "recording_memory_log.h"
#include "recording_page.h"
#include "recording_webview.h"
#include "virtual_task_scheduler.h"

namespace host::testing {

class TestHost {
 public:
  static constexpr wchar_t kWebViewId[] = L"diag-webview";

  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  VirtualTaskScheduler& scheduler() { return scheduler_; }
  RecordingWebView& webview_service() { return webview_service_; }
  // The instance kWebViewId.
  RecordingWebViewInstance& webview() { return *webview_; }
  RecordingPage& page() { return page_; }
  RecordingMemoryLog& memory_log() { return memory_log_; }
  MemoryAppContext& app_context() { return app_context_; }
  MemoryPolicyStore& policy_store() { return policy_store_; }
  host::MessageQueueService& message_queue() { return message_queue_; }

 private:
  VirtualTaskScheduler scheduler_;
  RecordingWebView webview_service_;
  RecordingWebViewInstance* webview_;  // owned by webview_service_
  RecordingPage page_;
  RecordingMemoryLog memory_log_;
  MemoryAppContext app_context_;
  MemoryPolicyStore policy_store_;
  host::MessageQueueService message_queue_;
};

}  // namespace host::testing

#endif  // HOST_TESTING_TEST_HOST_H_
