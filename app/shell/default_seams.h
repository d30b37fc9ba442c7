#pragma once
// The shell's set of seams, each at its neutral default: no update, no terms layer, no
// lock, and the stand-in signed-in view as the home page.

#include "ui/toolkit/shell_seams.h"

#include <memory>

namespace mv {

// A new set of seams, each at its default.
std::shared_ptr<ShellSeams> makeShellSeams();

} // namespace mv
