// What a shell command prints on stdout, for tests that compare with a system tool or read the
// state a command shows.
#ifndef TESTS_SUPPORT_COMMAND_OUTPUT_H_
#define TESTS_SUPPORT_COMMAND_OUTPUT_H_

#include <cstdio>
#include <string>

inline std::string CommandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  char chunk[4096];
  for (size_t n; pipe != nullptr && (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;) {
    text.append(chunk, n);
  }
  if (pipe != nullptr) pclose(pipe);
  return text;
}

#endif  // TESTS_SUPPORT_COMMAND_OUTPUT_H_
