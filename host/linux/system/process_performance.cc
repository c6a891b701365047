#include "system/process_performance.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace host::linux_host {
namespace {

uint64_t Milliseconds(const timeval& time) {
  return static_cast<uint64_t>(time.tv_sec) * 1000 + static_cast<uint64_t>(time.tv_usec) / 1000;
}

// "VmRSS:	  1234 kB" and the like from /proc/self/status.
void ReadStatus(ProcessFigures* figures) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    std::istringstream fields(line);
    std::string key;
    uint64_t value = 0;
    if (!(fields >> key >> value)) continue;
    if (key == "VmRSS:") figures->residentKb = value;
    if (key == "VmSize:") figures->virtualKb = value;
    if (key == "Threads:") figures->threads = static_cast<uint32_t>(value);
  }
}

// The process's start (field 22 of /proc/self/stat, in clock ticks after boot) against the
// system's uptime.
uint64_t ReadUptimeMs() {
  std::ifstream stat_file("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  // Fields after the name start at 3 (state); the start time is field 22.
  for (int index = 3; index < 22 && (fields >> field); ++index) {
  }
  uint64_t start_ticks = 0;
  double system_uptime = 0;
  std::ifstream uptime_file("/proc/uptime");
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (!(fields >> start_ticks) || !(uptime_file >> system_uptime) || ticks_per_second <= 0) {
    return 0;
  }
  const double started = static_cast<double>(start_ticks) / static_cast<double>(ticks_per_second);
  return system_uptime > started ? static_cast<uint64_t>((system_uptime - started) * 1000) : 0;
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  ReadStatus(&figures);
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    figures.userCpuMs = Milliseconds(usage.ru_utime);
    figures.systemCpuMs = Milliseconds(usage.ru_stime);
  }
  figures.uptimeMs = ReadUptimeMs();
  return figures;
}

Json::Value ProcessFiguresJson(const ProcessFigures& figures) {
  Json::Value json(Json::objectValue);
  json["memory"]["residentKb"] = Json::UInt64(figures.residentKb);
  json["memory"]["virtualKb"] = Json::UInt64(figures.virtualKb);
  json["cpu"]["userMs"] = Json::UInt64(figures.userCpuMs);
  json["cpu"]["systemMs"] = Json::UInt64(figures.systemCpuMs);
  json["uptimeMs"] = Json::UInt64(figures.uptimeMs);
  json["threads"] = figures.threads;
  return json;
}

}  // namespace host::linux_host
