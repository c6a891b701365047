// A run that may open no ICMP socket ends with one clear error record: in a private network
// namespace whose ping_group_range admits nobody, on threads without CAP_NET_RAW, neither the
// datagram nor the raw socket opens, and the record says so in the library's code and the
// system's words for both. Needs root; skips with the reason otherwise.
#include <linux/capability.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "netdiag/net_diagnostic_library.h"
#include "probe_recorder.h"

namespace host::linux_host::netdiag {
namespace {

// Capabilities are per thread; threads started from this one inherit the reduced set.
bool DropNetRawFromThisThread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_NET_RAW / 32].effective &= ~(1U << (CAP_NET_RAW % 32));
  return syscall(SYS_capset, &header, data) == 0;
}

TEST(IcmpSocketRefusalNetnsTest, NoPermittedSocketEndsTheRunWithAPermissionRecord) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
  std::string failure;
  std::vector<PacketSniffResult> records;
  std::thread([&] {
    // A new namespace starts with ping_group_range "1 0": no datagram ICMP socket for anyone.
    if (unshare(CLONE_NEWNET) != 0 || !DropNetRawFromThisThread()) {
      failure = "cannot enter a private namespace without CAP_NET_RAW";
      return;
    }
    NetDiagnosticLibrary library([] { return true; });
    ProbeRecorder recorder;
    if (!recorder.Start(library, kSnifferModeTraceroute, "127.0.0.1")) {
      failure = "the run did not start";
      return;
    }
    records = recorder.WaitForEnd();
  }).join();
  if (!failure.empty()) GTEST_SKIP() << failure;

  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].state, kSniffStateError);
  EXPECT_EQ(records[0].error_code, static_cast<uint32_t>(SniffError::kPermission));
  const std::string description = records[0].description.value_or("");
  EXPECT_NE(description.find("datagram socket: Permission denied"), std::string::npos)
      << description;
  EXPECT_NE(description.find("raw socket: Operation not permitted"), std::string::npos)
      << description;
  EXPECT_EQ(records[1].state, kSniffStateStopped);
}

}  // namespace
}  // namespace host::linux_host::netdiag
