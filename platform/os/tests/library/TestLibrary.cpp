// A library for the dynamic-loading tests.
extern "C" __attribute__((visibility("default"))) int TestLibraryAnswer() { return 42; }
