// RunBridge: runs korvo-diag once with the given arguments and stdin text, and collects its
// stdout, stderr and exit status. A run that outlives its time limit is killed and reported.
#ifndef TESTS_BRIDGE_BRIDGE_RUN_H_
#define TESTS_BRIDGE_BRIDGE_RUN_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace korvo_diag_test {

struct BridgeResult {
  int exit_code = -1;   // -1 when the process did not exit normally
  bool killed = false;  // it overran the time limit
  std::string out;
  std::string err;
};

// A started korvo-diag and our ends of its stdin, stdout and stderr; pid -1 when it could not
// be started. The caller owns the descriptors and reaps the process.
struct BridgeProcess {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

inline BridgeProcess SpawnBridge(const std::vector<std::string>& args) {
  BridgeProcess process;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return process;
  }
  std::vector<char*> argv;
  std::string program = KORVO_DIAG_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  process.pid = fork();
  if (process.pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  process.in = in[1];
  process.out = out[0];
  process.err = err[0];
  signal(SIGPIPE, SIG_IGN);
  return process;
}

// Feeds `input` to a started korvo-diag, collects its outputs and reaps it; kills it when it
// outlives `limit`. Takes over the process's descriptors.
inline BridgeResult FinishBridge(const BridgeProcess& process, const std::string& input,
                                 std::chrono::seconds limit = std::chrono::seconds(60)) {
  BridgeResult result;
  if (process.pid < 0) return result;
  const pid_t pid = process.pid;
  fcntl(process.in, F_SETFL, O_NONBLOCK);

  // Feed stdin and drain both outputs together, so no pipe fills up and blocks the child.
  size_t written = 0;
  int stdin_fd = process.in;
  if (input.empty()) {
    close(stdin_fd);
    stdin_fd = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string* sinks[] = {&result.out, &result.err};
  int open_outputs = 2;
  pollfd fds[3] = {{process.out, POLLIN, 0}, {process.err, POLLIN, 0}, {stdin_fd, POLLOUT, 0}};
  while (open_outputs > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      result.killed = true;
      break;
    }
    if (poll(fds, 3, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_outputs;
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) {
        close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

inline BridgeResult RunBridge(const std::vector<std::string>& args, const std::string& input,
                              std::chrono::seconds limit = std::chrono::seconds(60)) {
  return FinishBridge(SpawnBridge(args), input, limit);
}

// The lines of `text`, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace korvo_diag_test

#endif  // TESTS_BRIDGE_BRIDGE_RUN_H_
