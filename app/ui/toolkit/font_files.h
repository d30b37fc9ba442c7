#pragma once
// The files of the interface's font faces, read ahead. The first text laid out in a face
// (or a glyph first used in it) reads from that face's file; when those pages are not in
// memory the text waits for the disk, which in a scrolling list is a frame's time and
// more. Asking the system for the files at start-up, away from the interface's thread,
// takes that wait out of the frames.

#include <QStringList>

namespace mv {

// The font files the system's font configuration uses for the families, in the weights
// the interface draws (regular to extra bold): existing files, each once. A family the
// system does not have gives none (its stand-in is another family's).
QStringList uiFontFiles(const QStringList &families);

// Asks the system to bring those files into memory, on a worker thread; returns at once.
void readFontFilesAhead(const QStringList &families);

} // namespace mv
