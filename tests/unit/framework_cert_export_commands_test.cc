/*
 * Tests the certificate viewer, PEM export and diagnostic data export commands through
 * FrameworkCommandTest's Send. A success posts nothing and a refusal posts one code. Exported
 * files are found by paths built from the log folder, the process id and a fixed stamp. Data
 * export creates its file when the command arrives, fills it only when the IO runner runs, and
 * opens it in the explorer after the scheduler goes idle. Repeated commands of one kind are spaced
 * by advancing clock_ one second.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "framework_command_test_base.h"
#include "scripted_pt_app.h"

namespace diagnostic {
namespace {

namespace fs = std::filesystem;

// Stamp these tests expect inside every exported file name.
const char kStamp[] = "20260102030405";

// Gives each of the twelve certificate keys a distinct non-empty value "v-<key>", so the order in
// the viewer text can be traced back to the keys.
Json::Value FullCert() {
  Json::Value cert(Json::objectValue);
  const char* const keys[] = {
      "FingerPrint",  "SN",    "Subject",        "Issuer",        "CA_FingerPrint", "DNS_Names",
      "Request_Host", "Error", "SubjectOrgName", "IssuerOrgName", "ValidStart",     "ValidExpiry"};
  for (const char* key : keys) cert[key] = std::string("v-") + key;
  return cert;
}

class FrameworkCertExportCommandsTest : public FrameworkCommandTest {
 protected:
  std::string PemPath() const {
    // The PEM file name carries the current process id as well as the stamp.
    return LogDir() + "/korvo_cert_" + std::to_string(get_cur_pid()) + "_" + kStamp + ".pem";
  }
  std::string ExportPath() const {
    return LogDir() + "/diag_data_" + kStamp + "/diagnostic_data_" + kStamp + ".json";
  }
};

// The viewer text orders fields differently from FullCert's key list and ends with a fixed 0 and
// four empty strings.
TEST_F(FrameworkCertExportCommandsTest, CertViewerGetsTheFieldsInRecordOrder) {
  EXPECT_TRUE(Send("ShowCertViewer", FullCert()).empty());
  ASSERT_EQ(host_.page().cert_viewer_texts().size(), 1u);
  EXPECT_EQ(Object(host_.page().cert_viewer_texts()[0]),
            Object(R"(["v-Subject","v-SubjectOrgName","v-SN","v-Issuer","v-IssuerOrgName",
                      "v-ValidStart","v-ValidExpiry","v-FingerPrint","v-CA_FingerPrint",
                      "v-Request_Host","v-Error","v-DNS_Names",0,"","","",""])"));
}

// With several fields emptied, the log names the first one in the framework's check order, not in
// the listed order. For example, emptying SN and FingerPrint logs FingerPrint.
TEST_F(FrameworkCertExportCommandsTest, CertViewerRefusesTheFirstEmptyField) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"Error"}, "Error"},
      {{"SN", "FingerPrint"}, "FingerPrint"},
      {{"ValidExpiry", "IssuerOrgName"}, "IssuerOrgName"},
  };
  for (const auto& [emptied, logged] : cases) {
    SCOPED_TRACE(logged);
    Json::Value cert = FullCert();
    for (const std::string& key : emptied) cert[key] = "";
    // Spaces each attempt by one second so the refusal comes from the empty field and not from the
    // throttle.
    clock_.AdvanceMicros(1000000);
    EXPECT_EQ(OnlyCode(Send("ShowCertViewer", cert)), 106020);
    EXPECT_TRUE(host_.memory_log().Contains(" Cert info invalid " + logged));
  }
  EXPECT_TRUE(host_.page().cert_viewer_texts().empty());
}

TEST_F(FrameworkCertExportCommandsTest, CertViewerFailureIsReported) {
  host_.page().set_cert_viewer_result(false);
  EXPECT_EQ(OnlyCode(Send("ShowCertViewer", FullCert())), 106021);
}

// 5119 bytes are written and shown in the explorer; 5120 are refused with 106023 and leave no
// file; an empty PEM is refused with 106022.
TEST_F(FrameworkCertExportCommandsTest, ExportCertWritesThePemUpToItsLimit) {
  const std::string longest(5119, 'P');
  EXPECT_TRUE(Send("ExportCert", Object(R"({"cert_pem":")" + longest + R"("})")).empty());
  EXPECT_EQ(ReadFile(PemPath()), longest);
  EXPECT_EQ(host_.page().explorer_paths(), std::vector<std::string>{PemPath()});

  // Removed so the refused export can be checked by the file's absence.
  fs::remove(PemPath());
  clock_.AdvanceMicros(1000000);
  const std::string too_long(5120, 'P');
  EXPECT_EQ(OnlyCode(Send("ExportCert", Object(R"({"cert_pem":")" + too_long + R"("})"))), 106023);
  EXPECT_FALSE(fs::exists(PemPath()));

  clock_.AdvanceMicros(1000000);
  EXPECT_EQ(OnlyCode(Send("ExportCert", Object(R"({"cert_pem":""})"))), 106022);
}

TEST_F(FrameworkCertExportCommandsTest, ExportCertKeepsBytesExactly) {
  // CR LF, a bare LF and a two-byte UTF-8 character must all reach the file unchanged.
  const std::string pem = "-----BEGIN CERTIFICATE-----\r\nMIIB\xc3\xa9\n-----END CERTIFICATE-----";
  Json::Value params(Json::objectValue);
  params["cert_pem"] = pem;
  EXPECT_TRUE(Send("ExportCert", params).empty());
  EXPECT_EQ(ReadFile(PemPath()), pem);
  // A separate throttle: the viewer right after an export is accepted.
  EXPECT_TRUE(Send("ShowCertViewer", FullCert()).empty());
  EXPECT_EQ(host_.page().cert_viewer_texts().size(), 1u);
}

// The command calls the PT app's prepare step once and posts one task named "export diagnostic
// data". The file stays empty until the IO runner runs, and the explorer shows it only after the
// follow-up work runs idle.
TEST_F(FrameworkCertExportCommandsTest, ExportDataWritesOnTheIoRunnerThenShowsTheFile) {
  const std::string json = R"({"pingTest":{"host":"\u00e4\u4e2d"},"appSetting":"\u00fc"})";
  Json::Value params(Json::objectValue);
  params["json"] = json;
  host::testing::ScriptedPtApp app;
  ASSERT_EQ(OnlyCode(Send("GetLoginedUrls")), 0);  // an earlier command found the PT app

  EXPECT_TRUE(Send("ExportDiagnosticsData", params).empty());
  EXPECT_EQ(app.prepare_export_calls, 1);
  EXPECT_EQ(host_.scheduler().PostCount("export diagnostic data"), 1u);
  EXPECT_EQ(ReadFile(ExportPath()), "");  // created, not yet written
  EXPECT_TRUE(host_.page().explorer_paths().empty());

  host_.scheduler().RunIoRunner();
  EXPECT_EQ(ReadFile(ExportPath()), json);
  host_.scheduler().RunUntilIdle();
  EXPECT_EQ(host_.page().explorer_paths(), std::vector<std::string>{ExportPath()});
}

TEST_F(FrameworkCertExportCommandsTest, ExportDataOfEmptyTextStillShowsTheFile) {
  EXPECT_TRUE(Send("ExportDiagnosticsData", Object(R"({"json":""})")).empty());
  host_.scheduler().RunIoRunner();
  host_.scheduler().RunUntilIdle();
  EXPECT_TRUE(fs::exists(ExportPath()));
  EXPECT_EQ(ReadFile(ExportPath()), "");
  EXPECT_EQ(host_.page().explorer_paths().size(), 1u);
}

// A second export within the same second is refused with 106004 and does not recreate the removed
// folder. Without the task manager there is no reply and no folder either.
TEST_F(FrameworkCertExportCommandsTest, ExportDataIsThrottledAndNeedsTheTaskManager) {
  EXPECT_TRUE(Send("ExportDiagnosticsData", Object(R"({"json":"{}"})")).empty());
  fs::remove_all(LogDir());
  EXPECT_EQ(OnlyCode(Send("ExportDiagnosticsData", Object(R"({"json":"{}"})"))), 106004);
  EXPECT_FALSE(fs::exists(LogDir()));

  clock_.AdvanceMicros(1000000);
  host_.scheduler().set_manager_available(false);
  EXPECT_TRUE(Send("ExportDiagnosticsData", Object(R"({"json":"{}"})")).empty());
  EXPECT_FALSE(fs::exists(LogDir()));
  host_.scheduler().set_manager_available(true);
}

TEST_F(FrameworkCertExportCommandsTest, ExportDataLogsAFailedWrite) {
  // The export's file name is known in advance under the test clock; a folder in its place
  // makes putting the finished file there fail.
  fs::create_directories(ExportPath());
  // The folder sitting at the file's path makes the write fail; the failure is logged, yet the
  // explorer is still asked to show the path.
  EXPECT_TRUE(Send("ExportDiagnosticsData", Object(R"({"json":"{\"a\":1}"})")).empty());
  host_.scheduler().RunIoRunner();
  host_.scheduler().RunUntilIdle();
  EXPECT_TRUE(host_.memory_log().Contains(" write data file failed"));
  EXPECT_EQ(host_.page().explorer_paths().size(), 1u);  // nothing else changes for the page
  // No partial file is left behind, under any name.
  EXPECT_EQ(std::distance(fs::directory_iterator(LogDir() + "/diag_data_" + kStamp),
                          fs::directory_iterator()),
            1);
}

// The framework is gone before the IO runner runs: the file is still written, but nothing is shown
// in the explorer.
TEST_F(FrameworkCertExportCommandsTest, ExportDataAfterTheFrameworkIsGoneShowsNothing) {
  EXPECT_TRUE(Send("ExportDiagnosticsData", Object(R"({"json":"late"})")).empty());
  framework_->DetachWebview(Ruv::CStringW());
  framework_.reset();
  host_.scheduler().RunIoRunner();
  host_.scheduler().RunUntilIdle();
  EXPECT_EQ(ReadFile(ExportPath()), "late");
  EXPECT_TRUE(host_.page().explorer_paths().empty());
  // The base destructor calls DetachWebview on framework_, so a live framework must be put back.
  framework_ = std::make_shared<DiagnosticFramework>();
}

}  // namespace
}  // namespace diagnostic
