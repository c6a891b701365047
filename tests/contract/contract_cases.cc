#include "contract_cases.h"

namespace korvo_contract {
namespace {

// A task as the page starts it: call id "c<id>", `members` added to the task object.
std::string Task(int id, const std::string& type, const std::string& members = "",
                 const std::string& context = "{}") {
  return R"({"functionName":"StartDiagnostic","jsCallId":"c)" + std::to_string(id) +
         R"(","params":{"context":)" + context + R"(,"timeout":32000,"taskId":)" +
         std::to_string(id) + R"(,"taskType":")" + type + "\"" +
         (members.empty() ? "" : "," + members) + "}}";
}

// A command as the page sends it: call id `call`, `members` added to the params.
std::string Command(const std::string& call, const std::string& name,
                    const std::string& members = "") {
  return R"({"functionName":")" + name + R"(","jsCallId":")" + call +
         R"(","params":{"context":{})" + (members.empty() ? "" : "," + members) + "}}";
}

std::string StopTask(int id) {
  return Command(
      "s" + std::to_string(id), "StopDiagnostic",
      R"("tasks":[{"taskId":)" + std::to_string(id) + R"(,"context":{}}],"report":true)");
}

constexpr char kTelemetryFile[] = R"("id":"meetings/e1.json")";
constexpr char kMeetingsPage[] =
    R"("pageNumber":1,"pageSize":10,"inputVal":"","productType":"meetings")";

std::vector<ContractCase> MakeCases() {
  const std::string loopback = R"("url":"127.0.0.1","consist_time":2)";
  const std::string chain_server = R"("url":"198.18.3.2")";
  return {
      {"network_info", {Task(1, "networkInfo")}},
      {"ping", {Task(1, "ping", loopback)}, true},
      {"media", {Task(1, "media", R"("servers":["{STUN}"],"rate":20,"duration":2)")}},
      {"media_no_path", {Task(1, "media", R"("servers":["{STUN_NONE}"],"duration":1)")}},
      // Every step of the check on loopback; the address needs no name server.
      {"check", {Task(1, "check", R"("urls":["{HTTP}/"],"media":["{STUN}"],"rounds":2)")}, true},
      {"multi_ping", {Task(1, "multiPing", loopback)}, true},
      {"traceroute", {Task(1, "tr", R"("url":"127.0.0.1")")}, true},
      {"mtr", {Task(1, "mtr", loopback)}, true},
      {"traceroute_routers", {Task(1, "tr", chain_server)}, true, Network::kChain},
      {"mtr_routers",
       {Task(1, "mtr", chain_server + R"(,"consist_time":3)")},
       true,
       Network::kChain},
      {"traceroute_silent_hop", {Task(1, "tr", chain_server)}, true, Network::kChainSilentRouter},
      // Nothing listens on the server: the SYN is answered with a reset, "closed".
      {"traceroute_tcp_routers",
       {Task(1, "tr", chain_server + R"(,"protocol":"tcp")")},
       true,
       Network::kChain},
      {"mtr_tcp_routers",
       {Task(1, "mtr", chain_server + R"(,"consist_time":3,"protocol":"tcp","port":8443)")},
       true,
       Network::kChain},
      {"ping_udp", {Task(1, "ping", loopback + R"(,"protocol":"udp")")}, true},
      {"mtr_silent_hop",
       {Task(1, "mtr", chain_server + R"(,"consist_time":3)")},
       true,
       Network::kChainSilentRouter},
      {"probe_stopped",
       {Task(1, "ping", R"("url":"127.0.0.1","consist_time":30)"), "!sleep 1500", StopTask(1)},
       true},
      {"webservice_200", {Task(1, "webservice", R"("url":"{HTTP}/")")}},
      {"webservice_404", {Task(1, "webservice", R"("url":"{HTTP}/status/404")")}},
      {"webservice_redirect", {Task(1, "webservice", R"("url":"{HTTP}/redirect")")}},
      {"webservice_refused", {Task(1, "webservice", R"("url":"{REFUSED}/")")}},
      {"cert_trusted", {Task(1, "cert", R"("url":"{TRUSTED}")")}},
      {"cert_self_signed", {Task(1, "cert", R"("url":"{SELF_SIGNED}")")}},
      {"cert_expired", {Task(1, "cert", R"("url":"{EXPIRED}")")}},
      {"task_errors",
       {Task(1, "mesh"), Task(2, "liveMeeting"), Task(3, "getPerformanceSummary"),
        // The same task id again, under a call of its own.
        R"({"functionName":"StartDiagnostic","jsCallId":"again","params":{"context":{},)"
        R"("timeout":32000,"taskId":3,"taskType":"getPerformanceSummary"}})",
        Task(4, "noSuchType"), StopTask(3)}},
      {"telemetry_product_types", {Task(1, "getProductTypes")}},
      {"telemetry_files_list", {Task(1, "getFilesList", kMeetingsPage)}},
      {"telemetry_details", {Task(1, "getDetailsByFileId", kTelemetryFile)}},
      {"telemetry_details_unknown_member", {Task(1, "getDetailsByFileId", R"("fileId":"x")")}},
      {"telemetry_export",
       {Task(1, "getFilesList", kMeetingsPage), "!sleep 300",
        Task(2, "getDetailsByFileId", kTelemetryFile), "!sleep 300",
        Task(3, "exportDataView", kTelemetryFile)}},
      {"policies_get", {Task(1, "getPolicyData", R"("policySearchName":"")")}},
      {"policies_search", {Task(1, "getPolicyData", R"("policySearchName":"Chat")")}},
      {"policies_update",
       {Task(1, "updatePolicy",
             R"("policySearchName":"","policyName":"DisableChat","policyValue":"false")")}},
      {"policies_update_invalid",
       {Task(1, "updatePolicy",
             R"("policySearchName":"","policyName":"NoSuchPolicy",)"
             R"("policyValue":"1")")}},
      {"policies_reset",
       {Task(1, "resetPolicy", R"("policySearchName":"","policyName":"DisableChat")")}},
      {"policies_reset_all", {Task(1, "resetAllPolicy", R"("policySearchName":"")")}},
      {"policies_reload", {Task(1, "reloadPolicy", R"("policySearchName":"")")}},
      {"experiments_list", {Task(1, "getFeatureList")}},
      {"experiments_enable",
       {Task(1, "enableFeature", "", R"({"featureKey":"fastJoin","enable":true})")}},
      {"experiments_reset_all", {Task(1, "resetAllFeature")}},
      {"lifecycle",
       {Task(1, "webservice", R"("url":"{HTTP}/")"), Task(2, "webservice", R"("url":"{REFUSED}/")"),
        "!sleep 1000", Task(3, "getLifecycleData", R"("lifecycleType":"recent")"),
        Task(4, "getLifecycleData", R"("lifecycleType":"networkPerformance")"),
        Task(5, "getLifecycleData", R"("lifecycleType":"errorAnalysis")")}},
      {"records_list", {Task(1, "recordFileList")}},
      {"records_content", {Task(1, "recordFileContent", "", R"({"fileName":"run-1.json"})")}},
      {"webview_info", {Task(1, "getWebviewInfo"), "!sleep 500", StopTask(1)}},
      {"performance", {Task(1, "getPerformanceSummary"), "!sleep 1500", StopTask(1)}},
      {"cmd_get_basic_info", {Command("b", "GetBasicInfo")}},
      {"cmd_history",
       {Command("h0", "History", R"("operation":0,"data":{})"),
        Command("h1", "History", R"("operation":1,"data":{"runs":[{"kind":"ping"}]})"),
        Command("h2", "History", R"("operation":0,"data":{})"),
        Command("h3", "History", R"("operation":2,"data":{})"),
        Command("h4", "History", R"("operation":7,"data":{})")}},
      {"cmd_local_data",
       {Command("l0", "LocalData", R"("operation":1,"data":{"lastTab":"network"})"),
        Command("l1", "LocalData", R"("operation":0,"data":{})"),
        Command("l2", "LocalData", R"("operation":2,"data":{})"),
        Command("l3", "LocalData", R"("operation":0,"data":{})")}},
      {"cmd_export_diagnostics_data",
       {Command("x", "ExportDiagnosticsData", R"("json":"{\"advancedTest\":{}}")")}},
      {"cmd_set_memlog_level", {Command("m", "SetMemlogLevel", R"("memlogLevel":"dbg")")}},
      {"cmd_set_autosave_memlog", {Command("a", "SetAutosaveFile", R"("memlog_enable":true)")}},
      {"cmd_set_autosave_statistics",
       {Command("a", "SetAutosaveFile", R"("tpStat_enable":false)")}},
      {"cmd_export_memory_log", {Command("e", "ExportMemoryLog")}},
      {"cmd_open_log_folder", {Command("o", "OpenLogFolder", R"("type":"memlog")")}},
      {"cmd_export_cert",
       {Command("p", "ExportCert",
                R"("cert_pem":"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")")}},
      {"cmd_export_cert_empty", {Command("p", "ExportCert", R"("cert_pem":"")")}},
      {"cmd_show_cert_viewer",
       {Command("v", "ShowCertViewer",
                R"("FingerPrint":"AA:BB","SN":"04","Subject":"CN=localhost","Issuer":"CN=CA",)"
                R"("CA_FingerPrint":"CC:DD","DNS_Names":"localhost","Request_Host":"localhost",)"
                R"("Error":"ok","SubjectOrgName":"Korvo Test","IssuerOrgName":"Korvo Test",)"
                R"("ValidStart":"2026-01-01","ValidExpiry":"2027-01-01")")}},
      {"cmd_show_cert_viewer_empty_field",
       {Command("v", "ShowCertViewer", R"("FingerPrint":"","SN":"04")")}},
      {"cmd_visit_http",
       {Command("phone", "VisitHttp",
                R"("method":"get","req_type":"getUserSipConf","url_param":"from=netDiag")")}},
      {"cmd_get_logined_urls", {Command("u", "GetLoginedUrls")}},
      {"cmd_stop_all",
       {Task(1, "getPerformanceSummary"), "!sleep 500",
        Command("s", "StopDiagnostic", R"("tasks":[],"report":true)")}},
      {"cmd_customize",
       {Command("k", "CustomizeCmd", R"("taskId":1,"cmd":"noop","timeout":1000)")}},
      {"cmd_webview_app",
       {Command("r", "RefreshWebviewApp", R"("taskId":1,"webviewGuid":"none")"),
        Command("w", "CloseWebviewApp", R"("taskId":1,"webviewGuid":"none")")}},
      {"cmd_unknown", {Command("n", "NoSuchCommand"), R"({"jsCallId":"f","params":{}})"}},
  };
}

}  // namespace

const std::vector<ContractCase>& ContractCases() {
  static const std::vector<ContractCase> cases = MakeCases();
  return cases;
}

}  // namespace korvo_contract
