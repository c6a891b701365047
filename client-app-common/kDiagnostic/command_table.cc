#include "command_table.h"

#include <set>
#include <unordered_map>

#include "fnv1a_hash.h"
#include "messages/command_bodies.h"

namespace diagnostic {

// The handlers, one file each in commands/.
ResultCode HandleStartDiagnostic(CommandContext&, const WebMsgHeaderPtr&, StartDiagInfo&);
ResultCode HandleStopDiagnostic(CommandContext&, const WebMsgHeaderPtr&, StopDiagInfo&);
ResultCode HandleGetBasicInfo(CommandContext&, const WebMsgHeaderPtr&, MsgBodyBase&);
ResultCode HandleExportMemoryLog(CommandContext&, const WebMsgHeaderPtr&, MsgBodyBase&);
ResultCode HandleShowCertViewer(CommandContext&, const WebMsgHeaderPtr&, ShowCertInfo&);
ResultCode HandleExportCert(CommandContext&, const WebMsgHeaderPtr&, DumpCertInfo&);
ResultCode HandleHistory(CommandContext&, const WebMsgHeaderPtr&, FEDataInfo&);
ResultCode HandleLocalData(CommandContext&, const WebMsgHeaderPtr&, FEDataInfo&);
ResultCode HandleVisitHttp(CommandContext&, const WebMsgHeaderPtr&, VisitHttpInfo&);
ResultCode HandleSetAutosaveFile(CommandContext&, const WebMsgHeaderPtr&, MsgBodyBase&);
ResultCode HandleOpenLogFolder(CommandContext&, const WebMsgHeaderPtr&, OpenLogFolderReq&);
ResultCode HandleRefreshWebviewApp(CommandContext&, const WebMsgHeaderPtr&, WebviewTaskInfo&);
ResultCode HandleCloseWebviewApp(CommandContext&, const WebMsgHeaderPtr&, WebviewTaskInfo&);
ResultCode HandleSetMemlogLevel(CommandContext&, const WebMsgHeaderPtr&, MemlogLevelControlInfo&);
ResultCode HandleCustomizeCmd(CommandContext&, const WebMsgHeaderPtr&, CustomizeCmdInfo&);
ResultCode HandleGetLoginedUrls(CommandContext&, const WebMsgHeaderPtr&, MsgBodyBase&);
ResultCode HandleExportDiagnosticsData(CommandContext&, const WebMsgHeaderPtr&, ExportDiagDataReq&);

const std::vector<CommandRow>& CommandRows() {
  using P = PageNeed;
  static const std::vector<CommandRow> rows = {
      Row<StartDiagInfo, HandleStartDiagnostic>("StartDiagnostic", "StartDiagInfo", kNotThrottled,
                                                P::kNone),
      Row<StopDiagInfo, HandleStopDiagnostic>("StopDiagnostic", "StopDiagInfo", kNotThrottled,
                                              P::kNone),
      Row<MsgBodyBase, HandleGetBasicInfo>("GetBasicInfo", "MsgBodyBase", kNotThrottled, P::kNone),
      Row<MsgBodyBase, HandleExportMemoryLog>("ExportMemoryLog", "MsgBodyBase", kOncePerSecond,
                                              P::kNeedsPage),
      Row<ShowCertInfo, HandleShowCertViewer>("ShowCertViewer", "ShowCertInfo", kOncePerSecond,
                                              P::kNeedsPage),
      Row<DumpCertInfo, HandleExportCert>("ExportCert", "DumpCertInfo", kOncePerSecond,
                                          P::kNeedsPage),
      Row<FEDataInfo, HandleHistory>("History", "FEDataInfo", kNotThrottled, P::kNone),
      Row<FEDataInfo, HandleLocalData>("LocalData", "FEDataInfo", kNotThrottled, P::kNone),
      Row<VisitHttpInfo, HandleVisitHttp>("VisitHttp", "VisitHttpInfo", kNotThrottled,
                                          P::kNeedsPage),
      Row<MsgBodyBase, HandleSetAutosaveFile>("SetAutosaveFile", "MsgBodyBase", kOncePerSecond,
                                              P::kNeedsPage),
      Row<OpenLogFolderReq, HandleOpenLogFolder>("OpenLogFolder", "OpenLogFolderReq",
                                                 kOncePerSecond, P::kNeedsPage),
      Row<WebviewTaskInfo, HandleRefreshWebviewApp>("RefreshWebviewApp", "WebviewTaskInfo",
                                                    kNotThrottled, P::kNone),
      Row<WebviewTaskInfo, HandleCloseWebviewApp>("CloseWebviewApp", "WebviewTaskInfo",
                                                  kNotThrottled, P::kNone),
      Row<MemlogLevelControlInfo, HandleSetMemlogLevel>("SetMemlogLevel", "MemlogLevelControlInfo",
                                                        kOncePerSecond, P::kNeedsPageSilent, false),
      Row<CustomizeCmdInfo, HandleCustomizeCmd>("CustomizeCmd", "CustomizeCmdInfo", kNotThrottled,
                                                P::kNone),
      Row<MsgBodyBase, HandleGetLoginedUrls>("GetLoginedUrls", "MsgBodyBase", kOncePerSecond,
                                             P::kNone),
      Row<ExportDiagDataReq, HandleExportDiagnosticsData>(
          "ExportDiagnosticsData", "ExportDiagDataReq", kOncePerSecond, P::kNone),
  };
  return rows;
}

const CommandRow* FindCommand(std::string_view name) {
  static const std::unordered_map<std::string_view, const CommandRow*, Fnv1aHash> index = [] {
    std::unordered_map<std::string_view, const CommandRow*, Fnv1aHash> by_name;
    for (const CommandRow& row : CommandRows()) by_name.emplace(row.name, &row);
    return by_name;
  }();
  const auto it = index.find(name);
  return it != index.end() ? it->second : nullptr;
}

std::vector<std::string> CommandTableFaults(const std::vector<CommandRow>& rows) {
  std::vector<std::string> faults;
  std::set<std::string_view> names;
  for (const CommandRow& row : rows) {
    const std::string name(row.name);
    if (row.name.empty()) faults.push_back("a row without a name");
    if (!row.name.empty() && !names.insert(row.name).second) faults.push_back(name + ": repeated");
    if (row.bodyName == nullptr || row.bodyName[0] == '\0')
      faults.push_back(name + ": no body name");
    if (row.makeBody == nullptr) {
      faults.push_back(name + ": no body type");
    } else if (row.makeBody() == nullptr) {
      faults.push_back(name + ": the body maker makes nothing");
    }
    if (row.handle == nullptr) faults.push_back(name + ": no handler");
  }
  return faults;
}

const tsl::memlog_site_t& CommandLogSites::For(const CommandRow& row) {
  auto site = sites_.find(row.name);
  if (site == sites_.end()) {
    const std::string name(row.name);
    site = sites_.emplace(row.name, tsl::memlog_site_t(file_, line_, name.c_str())).first;
  }
  return site->second;
}

}  // namespace diagnostic
