#include "loop/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace host::linux_host {
namespace {

bool OnOwnerFromAnotherThread(const ThreadChecker& checker) {
  bool on_owner = true;
  std::thread([&] { on_owner = checker.OnOwnerThread(); }).join();
  return on_owner;
}

TEST(ThreadCheckerTest, PassesOnlyOnTheBoundThreadUntilDetached) {
  ThreadChecker checker;
  EXPECT_TRUE(checker.OnOwnerThread());
  EXPECT_FALSE(OnOwnerFromAnotherThread(checker));

  std::thread([&] { checker.BindToCurrentThread(); }).join();
  EXPECT_FALSE(checker.OnOwnerThread());

  checker.Detach();
  EXPECT_TRUE(checker.OnOwnerThread());
  EXPECT_TRUE(OnOwnerFromAnotherThread(checker));
}

}  // namespace
}  // namespace host::linux_host
