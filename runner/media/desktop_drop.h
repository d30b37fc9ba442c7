#pragma once
// Files dragged onto the window: a hover flag while a file list is over it, and after
// the drop the list of files, each copied into the inbox on a worker thread first.

#include "embed/value.h"

#include <functional>

class QWidget;

namespace mv {

using HoverCallback = std::function<void(bool hover)>;
using FilesCallback = std::function<void(embed::Value::List files)>;

// Makes the window accept file drops (replacing an earlier registration for it).
// Callbacks run on the UI thread; the files callback after the copies are made.
void RegisterDropTarget(QWidget *window, HoverCallback hover, FilesCallback files);
// Forgets the window's registration; nothing when it has none.
void RevokeDropTarget(QWidget *window);

} // namespace mv
