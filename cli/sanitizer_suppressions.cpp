// libcue keeps the half-read sheet when it cannot parse one (it never frees it): the leak checker
// of a sanitized build would fail every refused sheet for it. The driver's own leaks still count.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcue.so\n"; }
// Quietly: what the driver prints on standard error stays its own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
