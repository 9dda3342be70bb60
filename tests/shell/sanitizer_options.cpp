// Qt and fontconfig keep caches alive until the process ends, which the leak checker would
// report for every window test; leaks are checked in the other layers' tests.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
