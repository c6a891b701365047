// RunWithPrivateResolver: runs `body` in a child process with mount and network namespaces of
// its own, where the only interface is the loopback and /etc/resolv.conf (and the hosts line of
// /etc/nsswitch.conf) name a DNS server on 127.0.0.1:53 that this helper runs: it answers every
// query with NXDOMAIN, or with nothing. Name lookups so stay off the machine's resolver.
//
//   ResolverRun run = RunWithPrivateResolver(ResolverAnswer::kNxDomain, [] { return text; });
//   if (run.skipped) GTEST_SKIP() << run.text;
//
// Call it with no other thread running (the child is forked). Needs CAP_SYS_ADMIN; without it
// the run is skipped with the reason.
#ifndef TESTS_SUPPORT_PRIVATE_RESOLVER_H_
#define TESTS_SUPPORT_PRIVATE_RESOLVER_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace host::linux_host {

enum class ResolverAnswer { kNxDomain, kSilent };

struct ResolverRun {
  bool skipped = false;
  std::string text;  // what `body` returned, or why the run was skipped
};

namespace private_resolver {

constexpr char kSkip = 'S';
constexpr char kRan = 'R';

inline bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

inline bool BindOver(const std::string& text, const char* target, const std::string& scratch) {
  return WriteFile(scratch, text) && mount(scratch.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
}

inline bool LoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) close(fd);
  return up;
}

// The namespace, the files and the server; "" when all is set, else why not.
inline std::string Enter(const std::string& scratch_dir) {
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return std::string("unshare: ") + strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "mount private";
  if (!LoopbackUp()) return "loopback up";
  if (!BindOver("nameserver 127.0.0.1\noptions timeout:5 attempts:1\n", "/etc/resolv.conf",
                scratch_dir + "/resolv.conf")) {
    return "bind resolv.conf";
  }
  if (!BindOver("hosts: files dns\n", "/etc/nsswitch.conf", scratch_dir + "/nsswitch.conf")) {
    return "bind nsswitch.conf";
  }
  return {};
}

// Answers each query on `fd` with NXDOMAIN (its question echoed) or drops it.
inline void Serve(int fd, ResolverAnswer answer, const std::atomic<bool>* stop) {
  unsigned char packet[512];
  while (!stop->load()) {
    pollfd item{fd, POLLIN, 0};
    if (poll(&item, 1, 20) <= 0) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    const ssize_t n =
        recvfrom(fd, packet, sizeof(packet), 0, reinterpret_cast<sockaddr*>(&peer), &length);
    if (n < 12 || answer == ResolverAnswer::kSilent) continue;
    packet[2] = static_cast<unsigned char>(0x80 | (packet[2] & 0x01));  // response, RD kept
    packet[3] = 0x83;                                                   // RA, NXDOMAIN
    std::memset(packet + 6, 0, 6);  // no answer, authority or additional records
    sendto(fd, packet, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&peer), length);
  }
}

[[noreturn]] inline void Child(int out, ResolverAnswer answer,
                               const std::function<std::string()>& body) {
  std::string dir_template =
      (std::filesystem::temp_directory_path() / "korvo-http-resolver-XXXXXX").string();
  const char* dir = mkdtemp(dir_template.data());
  std::string reason = dir != nullptr ? Enter(dir) : "mkdtemp";
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(53);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (reason.empty() && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    reason = "bind 127.0.0.1:53";
  }
  std::string text = reason;
  char kind = kSkip;
  if (reason.empty()) {
    std::atomic<bool> stop{false};
    std::thread server([&] { Serve(fd, answer, &stop); });
    text = body();
    kind = kRan;
    stop.store(true);
    server.join();
  }
  (void)!write(out, &kind, 1);
  (void)!write(out, text.data(), text.size());
  if (dir != nullptr) {
    umount2("/etc/resolv.conf", MNT_DETACH);
    umount2("/etc/nsswitch.conf", MNT_DETACH);
    unlink((std::string(dir) + "/resolv.conf").c_str());
    unlink((std::string(dir) + "/nsswitch.conf").c_str());
    rmdir(dir);
  }
  _exit(0);
}

}  // namespace private_resolver

inline ResolverRun RunWithPrivateResolver(ResolverAnswer answer,
                                          const std::function<std::string()>& body) {
  ResolverRun run;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {true, "pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    private_resolver::Child(pipe_fds[1], answer, body);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  if (pid < 0) return {true, "fork failed"};
  if (text.empty())
    return {false, "the child ended without a report, status " + std::to_string(status)};
  run.skipped = text[0] == private_resolver::kSkip;
  run.text = text.substr(1);
  return run;
}

}  // namespace host::linux_host

#endif  // TESTS_SUPPORT_PRIVATE_RESOLVER_H_
