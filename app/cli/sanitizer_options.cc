// Defaults for AddressSanitizer builds of korvo-diag; unused in other builds.
//
// The runtime's __tls_get_addr interceptor (GCC up to 13) can misread a dynamic TLS block of a
// dlopen()ed library as one with an old glibc header; the leak check at exit then crashes now
// and then. Without the interceptor the leak check still runs.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
