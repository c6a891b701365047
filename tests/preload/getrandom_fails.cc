// Preloaded into korvo-diag by a test: getrandom() yields no random bytes, as on a kernel
// without the call.
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

extern "C" ssize_t getrandom(void* /*buffer*/, size_t /*length*/, unsigned int /*flags*/) {
  errno = ENOSYS;
  return -1;
}
