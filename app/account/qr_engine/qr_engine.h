#pragma once
// The QR code engine (ZXing) is a library of its own beside the application library,
// loaded on the first code the application makes or reads: the sign-in screen and most
// sessions never need it, so the program starts without it. Its one entry point hands
// out this table; it uses no Qt, only the standard library.

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

struct QrEngine {
    // The modules of the text at error correction level H without margin, row by row
    // into `dark`; returns the modules per side, or 0 when the text does not fit.
    int (*encode)(const std::wstring &text, std::vector<bool> &dark);
    // The text (UTF-8) of a QR code in a grey picture of one byte per pixel, rows
    // `width` bytes apart, and its error correction level ("L", "M", "Q" or "H"); tries
    // the local-average binarisation first, then the global histogram. False when
    // neither finds a code with text.
    bool (*decode)(const uint8_t *grey, int width, int height, std::string &text, std::string &level);
};

} // namespace mv

// The engine library's one entry point.
extern "C" const mv::QrEngine *zindle_qr_engine();
