# ZINDLE_SANITIZE: the whole project built with AddressSanitizer and
# UndefinedBehaviorSanitizer, for a tree of its own (e.g. build-asan):
#   cmake -S . -B build-asan -G Ninja -DZINDLE_SANITIZE=ON
#
# Every binary is compiled and linked with the same flags: the program and the test
# executables carry the sanitizer runtime before the application library is loaded
# from data/, so the library finds it there. Undefined behaviour stops the process
# instead of printing and going on, so that a finding fails its test.
option(ZINDLE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
#
# The tests run with leak detection on. Leaks inside the system libraries the toolkit
# loads (font configuration, the GLib main loop, D-Bus) are listed in tests/lsan.supp:
# they are held until the process ends and are not ours to free.
set(ZINDLE_SANITIZER_TEST_ENV "")
if(ZINDLE_SANITIZE)
  # Not the non-null argument check: Qt 6.4's containers hand memcmp and memcpy a null
  # pointer with a length of 0 when a list is empty (comparing two empty lists stops a
  # test there), which is no fault of the code being tested.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=nonnull-attribute -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  set(ZINDLE_SANITIZER_TEST_ENV
      "ASAN_OPTIONS=detect_leaks=1"
      "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
endif()
