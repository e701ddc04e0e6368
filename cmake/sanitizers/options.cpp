// The sanitizers' run-time options, built into every program of a ZOTA_SANITIZE build (ZotaSanitize.cmake)
// so that a test run by hand, by CTest or as another test's child process stops alike. ASAN_OPTIONS and
// UBSAN_OPTIONS in the environment still override them.

extern "C" {

// Leak detection is off: at exit a test program still holds what Qt, fontconfig, the platform plugin and
// the web engine keep for the process's lifetime, and those reports (thousands of blocks, most without a
// frame of ours) would bury a real one. The run is after memory touched after it was freed or out of
// bounds, which needs none of that.
const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=0:check_initialization_order=1" ZOTA_SANITIZER_SYMBOLIZER;
}

const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:report_error_type=1:print_summary=1:"
         "suppressions=" ZOTA_SANITIZER_SUPPRESSIONS ZOTA_SANITIZER_SYMBOLIZER;
}

}
