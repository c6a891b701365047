// What korvo-diag serve promises around the page's address: with --open the redirect page is
// written for this user only, in $XDG_RUNTIME_DIR or else the home, never through a symlink at
// its name, and removed at exit; without random bytes for the link it serves nothing (status 5).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "korvo_diag_child.h"
#include "temp_home.h"

namespace korvo_diag {
namespace {

using host::linux_host::TempHome;

constexpr int kWaitMs = 10000;
constexpr int kExitNoSecret = 5;

// A port nothing listens on now.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class ServeOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.Write("export.json", R"({"pingTest": {"ping": []}})");
    ASSERT_EQ(mkdir(home_.File("bin").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(home_.File("runtime").c_str(), 0700), 0);
    // Stands in for the desktop's opener: tells what it was handed, as it was then.
    home_.Write("bin/xdg-open",
                "#!/bin/sh\n{ echo \"$1\"; stat -c %a \"$1\"; cat \"$1\"; } > \"$0.tmp\" && "
                "mv \"$0.tmp\" \"$0.seen\"\n");
    ASSERT_EQ(chmod(home_.File("bin/xdg-open").c_str(), 0700), 0);
  }

  struct Opened {
    std::string url;       // the address korvo-diag printed
    std::string seen;      // what the opener saw: path, mode, content
    bool removed = false;  // the file was gone once korvo-diag had ended
  };

  // Runs serve --open --view until the opener has run, then ends it with SIGINT.
  Opened Run(const std::vector<std::string>& environment, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {
        "serve", "--open", "--home", home_.File("state"), "--view", home_.File("export.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env = {"PATH=" + home_.File("bin") + ":/usr/bin:/bin"};
    env.insert(env.end(), environment.begin(), environment.end());
    const KorvoDiagChild child = SpawnKorvoDiag(args, env, home_.File("err.txt"));
    Opened opened;
    std::smatch match;
    const std::string out = ReadUntilLaunchAddress(child.out, kWaitMs);
    if (std::regex_search(out, match, std::regex("http://[0-9a-f]{32}\\.localhost:\\d+/[0-9a-f]+/"))) {
      opened.url = match[0];
    }
    for (int waited = 0; waited < kWaitMs && opened.seen.empty(); waited += 20) {
      opened.seen = home_.Read(home_.File("bin/xdg-open.seen"));
      if (opened.seen.empty()) poll(nullptr, 0, 20);
    }
    kill(child.pid, SIGINT);
    close(child.out);
    EXPECT_EQ(ExitStatusOf(child.pid), 128 + SIGINT) << home_.Read(home_.File("err.txt"));
    const std::string path = opened.seen.substr(0, opened.seen.find('\n'));
    struct stat status;
    opened.removed = !path.empty() && lstat(path.c_str(), &status) != 0 && errno == ENOENT;
    return opened;
  }

  static std::string PathOf(const Opened& opened) {
    return opened.seen.substr(0, opened.seen.find('\n'));
  }

  TempHome home_;
};

TEST_F(ServeOpenTest, TheRedirectPageIsTheUsersOnlyAndGoesAtExit) {
  const struct {
    const char* what;
    std::vector<std::string> environment;
    std::string folder;
  } kCases[] = {
      {"the runtime folder", {"XDG_RUNTIME_DIR=" + home_.File("runtime")}, home_.File("runtime")},
      {"no runtime folder", {"XDG_RUNTIME_DIR"}, home_.File("state")},
      {"a runtime folder that is not absolute", {"XDG_RUNTIME_DIR=runtime"}, home_.File("state")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    unlink(home_.File("bin/xdg-open.seen").c_str());
    const Opened opened = Run(c.environment, {});
    ASSERT_FALSE(opened.url.empty()) << home_.Read(home_.File("err.txt"));
    ASSERT_FALSE(opened.seen.empty()) << "the opener never ran";
    const std::string path = PathOf(opened);
    EXPECT_EQ(path.substr(0, path.rfind('/')), c.folder);
    EXPECT_TRUE(std::regex_match(path.substr(path.rfind('/') + 1),
                                 std::regex("korvo-diag-open-\\d+\\.html")))
        << path;
    EXPECT_EQ(opened.seen.substr(path.size() + 1, 4), "600\n");
    EXPECT_NE(opened.seen.find("url=" + opened.url + "\""), std::string::npos) << opened.seen;
    EXPECT_TRUE(opened.removed) << path;
  }
}

TEST_F(ServeOpenTest, ASymlinkAtTheRedirectPagesNameIsNotFollowed) {
  const uint16_t port = FreePort();
  const std::string name = home_.File("runtime/korvo-diag-open-" + std::to_string(port) + ".html");
  home_.Write("victim.txt", "untouched");
  ASSERT_EQ(symlink(home_.File("victim.txt").c_str(), name.c_str()), 0);
  const Opened opened =
      Run({"XDG_RUNTIME_DIR=" + home_.File("runtime")}, {"--port", std::to_string(port)});
  ASSERT_FALSE(opened.seen.empty()) << home_.Read(home_.File("err.txt"));
  EXPECT_EQ(PathOf(opened), name);
  EXPECT_EQ(opened.seen.substr(name.size() + 1, 4), "600\n");
  EXPECT_EQ(home_.Read(home_.File("victim.txt")), "untouched");
  EXPECT_TRUE(opened.removed);
}

TEST(ServeSecretsTest, NoRandomBytesServeNothingWithStatus5) {
  TempHome home;
  home.Write("export.json", R"({"pingTest": {"ping": []}})");
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{"--view", home.File("export.json")},
        std::vector<std::string>{"--module", KORVO_MODULE_PATH}}) {
    SCOPED_TRACE(mode[0]);
    std::vector<std::string> args = {"serve", "--home", home.File("state")};
    args.insert(args.end(), mode.begin(), mode.end());
    // Sanitizer runtimes want to come first; the stub is meant to come before them.
    const KorvoDiagChild child =
        SpawnKorvoDiag(args,
                       {std::string("LD_PRELOAD=") + KORVO_GETRANDOM_FAILS_PATH,
                        "ASAN_OPTIONS=verify_asan_link_order=0"},
                       home.File("err.txt"));
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(ReadUntilLaunchAddress(child.out, kWaitMs), "") << "no address is printed";
    close(child.out);
    EXPECT_EQ(ExitStatusOf(child.pid), kExitNoSecret) << home.Read(home.File("err.txt"));
    EXPECT_NE(home.Read(home.File("err.txt")).find("no random bytes for the page's link"),
              std::string::npos)
        << home.Read(home.File("err.txt"));
  }
}

}  // namespace
}  // namespace korvo_diag
