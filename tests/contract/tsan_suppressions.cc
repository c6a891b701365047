// ThreadSanitizer defaults for contract_tests; unused in other builds.
//
// The TLS test servers' workers read their sockets inside OpenSSL and close them inside
// cpp-httplib, neither instrumented, so the sanitizer never sees the close: when the test later
// opens a file that gets the same descriptor number, it reports the old read as racing with it.
extern "C" __attribute__((visibility("default"), used)) const char* __tsan_default_suppressions() {
  return "race:libcrypto.so\n";
}
