// The sanitizers' run-time options, built into every program of a ZOTA_SANITIZE build (ZotaSanitize.cmake)
// so that a test run by hand, by CTest or as another test's child process stops alike. ASAN_OPTIONS and
// UBSAN_OPTIONS in the environment still override them.

extern "C" {

// Leak detection is off. What a test program still holds when it exits is, measured, coroutine frames that
// wait for ever by design (a periodic loop on a fake clock, a request whose peer never answered: a suspended
// QCoro task is freed by no one) and what Qt, fontconfig and the web engine keep for the process; the run
// is after memory used after it was freed, out of bounds or out of scope, which needs none of that.
//
// The sized-delete check is off: the web engine (Chromium inside libQt6WebEngineCore) frees some of its own
// objects through a base of another size when a TLS handshake fails and when a page goes, and AddressSanitizer
// cannot skip a report by library. The project's own code has -Wdelete-non-virtual-dtor (-Wall) for it.
const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=0:check_initialization_order=1:new_delete_type_mismatch=0"
      ZOTA_SANITIZER_SYMBOLIZER;
}

const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:report_error_type=1:print_summary=1:"
         "suppressions=" ZOTA_SANITIZER_SUPPRESSIONS ZOTA_SANITIZER_SYMBOLIZER;
}

}
