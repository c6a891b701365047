// Brings "lo" up in the calling thread's network namespace: a namespace just made by unshare
// starts with it down, and probes to 127.0.0.1 need it. False when it cannot.
#ifndef TESTS_HOST_NETDIAG_LOOPBACK_UP_H_
#define TESTS_HOST_NETDIAG_LOOPBACK_UP_H_

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

inline bool BringLoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq request{};
  std::snprintf(request.ifr_name, IFNAMSIZ, "lo");
  const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                  (request.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &request) == 0);
  if (fd >= 0) close(fd);
  return up;
}

#endif  // TESTS_HOST_NETDIAG_LOOPBACK_UP_H_
