#pragma once
// Marks a function of the program that the codec library, loaded later, calls back:
// the program (and each test binary that runs the codecs) exports it.
#define ZINDLE_HOST_EXPORT __attribute__((visibility("default")))
