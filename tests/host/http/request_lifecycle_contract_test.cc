// The promises of the request-lifecycle monitor contract, run against the unit tests' double and
// the Linux log alike: which sink an answer reaches, and under which request id.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/request_lifecycle_log.h"
#include "request_lifecycle_monitor_double.h"
#include "virtual_task_scheduler.h"

namespace host::linux_host {
namespace {

class RecordingSink : public kNet::IRequestLifecycleSink {
 public:
  void OnLifecycleData(const kNet::LifecycleAnswer& /*answer*/, uint64_t request_id) override {
    request_ids.push_back(request_id);
  }
  std::vector<uint64_t> request_ids;
};

// The Linux log answers through the task queue; the scheduler runs what it queued.
struct LinuxMonitorSide {
  LinuxMonitorSide() { host::InstallTaskScheduler(&scheduler); }
  ~LinuxMonitorSide() { host::InstallTaskScheduler(nullptr); }
  kNet::IRequestLifecycleMonitor& monitor() { return log; }
  void AnswerAll(const std::vector<uint64_t>& /*request_ids*/) { scheduler.RunUntilIdle(); }

  host::testing::VirtualTaskScheduler scheduler;
  RequestLifecycleLog log;
};

// The double answers when the test says so, as the host would have.
struct DoubleMonitorSide {
  kNet::IRequestLifecycleMonitor& monitor() { return monitor_double; }
  void AnswerAll(const std::vector<uint64_t>& request_ids) {
    for (const uint64_t id : request_ids) monitor_double.Answer(id, kNet::LifecycleAnswer());
  }

  host::testing::RequestLifecycleMonitorDouble monitor_double;
};

template <typename Side>
class RequestLifecycleContractTest : public ::testing::Test {
 protected:
  uint64_t Query(const std::string& requester) {
    kNet::LifecycleQuery query;
    query.requester = requester;
    uint64_t id = 0;
    EXPECT_TRUE(side_.monitor().Query(query, &id));
    EXPECT_NE(id, 0u);
    return id;
  }

  Side side_;
};

using MonitorSides = ::testing::Types<LinuxMonitorSide, DoubleMonitorSide>;
TYPED_TEST_SUITE(RequestLifecycleContractTest, MonitorSides);

TYPED_TEST(RequestLifecycleContractTest, AnswersReachTheRequestersSinkOfTheMomentOnly) {
  kNet::IRequestLifecycleMonitor& monitor = this->side_.monitor();
  RecordingSink replaced, diagnostics, gone;
  EXPECT_FALSE(monitor.RegisterSink("diagnostics", nullptr));
  ASSERT_TRUE(monitor.RegisterSink("diagnostics", &replaced));
  ASSERT_TRUE(monitor.RegisterSink("diagnostics", &diagnostics));  // replaces the first
  ASSERT_TRUE(monitor.RegisterSink("leaving", &gone));

  const uint64_t first = this->Query("diagnostics");
  const uint64_t second = this->Query("diagnostics");
  const uint64_t nobody = this->Query("nobody");
  const uint64_t left = this->Query("leaving");
  monitor.UnregisterSink("leaving");
  monitor.UnregisterSink("never registered");
  EXPECT_NE(first, second);

  this->side_.AnswerAll({first, second, nobody, left});
  EXPECT_EQ(diagnostics.request_ids, (std::vector<uint64_t>{first, second}));
  EXPECT_TRUE(replaced.request_ids.empty());
  EXPECT_TRUE(gone.request_ids.empty());
}

}  // namespace
}  // namespace host::linux_host
