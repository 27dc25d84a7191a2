/* Gives the loading tests one export, found by its unmangled C name, with a fixed result to
   recognise. */
__attribute__((visibility("default"))) int platform_test_answer(void) { return 42; }
