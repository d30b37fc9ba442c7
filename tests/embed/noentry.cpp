// A loadable library without the application entry point.
extern "C" __attribute__((visibility("default"))) int zindle_not_the_entry() { return 0; }
