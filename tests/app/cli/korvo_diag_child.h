// korvo-diag as a child process for tests of the program itself: started with extra
// environment, its stdout on a pipe and its stderr in a file.
#ifndef TESTS_APP_CLI_KORVO_DIAG_CHILD_H_
#define TESTS_APP_CLI_KORVO_DIAG_CHILD_H_

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace korvo_diag {

struct KorvoDiagChild {
  pid_t pid = -1;
  int out = -1;  // the child's stdout; the caller closes it
};

// `environment` entries are "NAME=VALUE" to set or "NAME" to unset, on top of this process's.
inline KorvoDiagChild SpawnKorvoDiag(const std::vector<std::string>& args,
                                     const std::vector<std::string>& environment,
                                     const std::string& err_file) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), KORVO_DIAG_PATH);
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& entry : environment) {
      const size_t equals = entry.find('=');
      if (equals == std::string::npos) {
        unsetenv(entry.c_str());
      } else {
        setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
      }
    }
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out[1], STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  return {pid, out[0]};
}

inline int ExitStatusOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What the child printed until its launch address, or all of it when it ended first.
inline std::string ReadUntilLaunchAddress(int fd, int wait_ms) {
  std::string out;
  const std::regex address("http://[0-9a-f]+\\.localhost:\\d+/[0-9a-f]+/");
  pollfd entry{fd, POLLIN, 0};
  while (!std::regex_search(out, address) && poll(&entry, 1, wait_ms) == 1) {
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace korvo_diag

#endif  // TESTS_APP_CLI_KORVO_DIAG_CHILD_H_
