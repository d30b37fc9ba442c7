#pragma once
// Smooth picture scaling that stays on the calling thread.
//
// Qt's own smooth scaling of a large picture splits its work over Qt's global thread pool
// at normal priority, whatever thread asks. From a decoding thread that takes cores from
// the UI thread and the display server while a list scrolls, and the painter's own parts,
// queued on the same pool, wait behind it. Decoding threads scale with these instead.

#include <QImage>

class QImageReader;

namespace mv {

// `picture` at `size`: per axis an area average when shrinking, linear when growing.
// Opaque pictures come back as RGB32, the others premultiplied. A null picture or an
// empty size: a null picture.
QImage scalePicture(const QImage &picture, const QSize &size);

// The size of the reader's picture as shown: after the reader's transformation, if it
// applies one (a picture turned a quarter is stored on its side).
QSize shownSize(QImageReader &reader);

// Reads the reader's picture at `size`, the size of the picture as shown (after the
// reader's transformation, if it applies one); an invalid or empty size: as stored.
// Premultiplied when it has alpha. A JPEG is decoded at the smallest of its reduced sizes
// that holds `size`, and scaled from there. A picture that cannot be read: a null picture.
QImage readPicture(QImageReader &reader, const QSize &size);

} // namespace mv
