#pragma once
// QR codes of the application's cards: the module matrix of a text at error
// correction level H, its picture in the card's colours with the mark in the centre,
// and reading a code back from a picture (scaled candidates, two binarisations), on
// a worker for the scan page. The QR engine behind them is a library of its own,
// loaded on the first code made or read (account/qr_engine/qr_engine.h); when it
// cannot be loaded, no code is made (an empty matrix, a blank picture) or read.

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace mv {

struct QrMatrix {
    int size = 0;                // modules per side; 0 when the text does not fit
    std::vector<bool> dark;      // size × size, row by row
    bool at(int x, int y) const { return dark[size_t(y) * size_t(size) + size_t(x)]; }
};

// The matrix of the text (UTF-8, level H, version chosen by length, no margin).
QrMatrix qrMatrix(const QString &text);
// The card's code: `side` pixels square with a `margin` quiet zone on white, finder
// patterns in #1A73C7 and the other modules in #17324D, without gaps, and the mark
// at one fifth of the side in the centre (level H restores what it covers).
QImage qrPicture(const QString &text, int side, int margin, qreal dpr = 1.0);

// The sizes a picture of this size is read at, in order: itself when its longer side
// is at most 2000 px, then scaled to a longer side of 1200 and of 800 where smaller.
QList<QSize> qrCandidateSizes(QSize size);
// The text of a QR code in the picture, or none; `level` receives its error
// correction level ("L", "M", "Q" or "H") when asked for.
std::optional<QString> decodeQrImage(const QImage &image, QString *level = nullptr);
// The same from encoded picture bytes, on a worker; the result comes back on the
// calling thread.
QCoro::Task<std::optional<QString>> decodeQrPicture(QByteArray bytes);

} // namespace mv
