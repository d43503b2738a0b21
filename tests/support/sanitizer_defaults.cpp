// The sanitizers' settings of every test program, compiled in: a test run by hand, through CTest
// or by a script behaves alike, whatever its environment says.

extern "C" {

// Leaks are reported; the report ends the program with a failure, not a core.
const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=0";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// Leaks inside system libraries that the program cannot free.
const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libglib\n"
           "leak:libdbus\n";
}
}
