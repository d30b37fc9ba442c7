// The QR code engine library: ZXing behind the table the application calls through.

#include "qr_engine.h"

#define ZX_USE_UTF8 1 // text() and ecLevel() as UTF-8
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/DecodeHints.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <stdexcept>

namespace {

// Level H in the writer's 0..8 scale (pairs of steps per level, the top two are H).
constexpr int kLevelH = 8;

int encode(const std::wstring &text, std::vector<bool> &dark)
{
    dark.clear();
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEncoding(ZXing::CharacterSet::UTF8);
        writer.setEccLevel(kLevelH);
        writer.setMargin(0);
        const ZXing::BitMatrix bits = writer.encode(text, 0, 0);
        const int size = bits.width();
        dark.resize(size_t(size) * size_t(size));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                dark[size_t(y) * size_t(size) + size_t(x)] = bits.get(x, y);
        return size;
    } catch (const std::exception &) {
        dark.clear(); // too long for a code
        return 0;
    }
}

bool decode(const uint8_t *grey, int width, int height, std::string &text, std::string &level)
{
    const ZXing::ImageView view(grey, width, height, ZXing::ImageFormat::Lum);
    for (const ZXing::Binarizer binarizer : {ZXing::Binarizer::LocalAverage, ZXing::Binarizer::GlobalHistogram}) {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        hints.setBinarizer(binarizer);
        try {
            const ZXing::Result result = ZXing::ReadBarcode(view, hints);
            if (result.isValid() && !result.text().empty()) {
                text = result.text();
                level = result.ecLevel();
                return true;
            }
        } catch (const std::exception &) {
            // a failed attempt goes on to the next
        }
    }
    return false;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const mv::QrEngine *zindle_qr_engine()
{
    static const mv::QrEngine table{&encode, &decode};
    return &table;
}
