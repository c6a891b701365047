// The host's shutdown order on the virtual scheduler: an export the module has accepted is on
// disk after TermModule, though the module drops its tasks on the way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "idiagnostic_delegate.h"
#include "ruv/message_queue.h"
#include "temp_home.h"
#include "test_host.h"

extern "C" Ruv::IRuvMessageQueueClient* InitModule();
extern "C" uint32_t TermModule(Ruv::IRuvMessageQueueClient* client);

namespace host {
namespace {

namespace fs = std::filesystem;

// The export files under `folder`, with their text.
std::vector<std::string> ExportTexts(const linux_host::TempHome& home, const std::string& folder) {
  std::vector<std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().rfind("diagnostic_data_", 0) == 0) {
      texts.push_back(home.Read(entry.path().string()));
    }
  }
  return texts;
}

TEST(ModuleShutdownTest, AnExportRequestedRightBeforeTermModuleIsWritten) {
  linux_host::TempHome home;
  testing::TestHost host;
  host.memory_log().set_logger_dir(home.File("logs"));
  Ruv::IRuvMessageQueueClient* client = InitModule();
  ASSERT_NE(client, nullptr);
  auto* delegate = static_cast<std::shared_ptr<diagnostic::IDiagnosticDelegate>*>(
      client->QueryInterface(kDiagnosticDelegateClassId));
  ASSERT_NE(delegate, nullptr);
  (*delegate)->diagnostic_page_ = &host.page();
  (*delegate)->AttachWebview(testing::TestHost::kWebViewId);

  host.webview().SendPageMessage(R"({"functionName":"ExportDiagnosticsData","jsCallId":"e1",)"
                                 R"("params":{"context":{},"json":"{\"kept\":true}"}})");
  ASSERT_EQ(host.scheduler().PendingIoTasks(), 1u);

  // The host's order: drain the io runner, then end the module.
  EXPECT_EQ(host.scheduler().DrainIoRunner(std::chrono::seconds(5)), 0u);
  client->HandleNotification(Ruv::kNotifyBeforeTerm);
  EXPECT_EQ(TermModule(client), 0u);

  EXPECT_EQ(ExportTexts(home, home.File("logs")), std::vector<std::string>{R"({"kept":true})"});
}

}  // namespace
}  // namespace host
