#include "system/process_performance.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace host::linux_host {
namespace {

std::chrono::milliseconds Milliseconds(const timeval& time) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec));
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
std::chrono::milliseconds ReadUptime() {
  std::ifstream stat_file("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return {};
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
    return {};
  }
  const double started = static_cast<double>(start_ticks) / static_cast<double>(ticks_per_second);
  if (system_uptime <= started) return {};
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(system_uptime - started));
}

}  // namespace

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  ReadStatus(&figures);
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    figures.userCpu = Milliseconds(usage.ru_utime);
    figures.systemCpu = Milliseconds(usage.ru_stime);
  }
  figures.uptime = ReadUptime();
  return figures;
}

Json::Value ProcessFiguresJson(const ProcessFigures& figures) {
  Json::Value json(Json::objectValue);
  json["memory"]["residentKb"] = Json::UInt64(figures.residentKb);
  json["memory"]["virtualKb"] = Json::UInt64(figures.virtualKb);
  json["cpu"]["userMs"] = Json::UInt64(figures.userCpu.count());
  json["cpu"]["systemMs"] = Json::UInt64(figures.systemCpu.count());
  json["uptimeMs"] = Json::UInt64(figures.uptime.count());
  json["threads"] = figures.threads;
  return json;
}

}  // namespace host::linux_host
