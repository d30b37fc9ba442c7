#pragma once
// Stored thread values for the store tests.

// The old single-value form holding every edge case the reader repairs.
extern const char *const kFixture;
// A stored thread merged into a live one.
extern const char *const kMergeFixture;
