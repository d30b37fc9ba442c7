#pragma once
// How the mentions inside a received text are shown: every "@" + name as sent is
// written "@" + the name the user knows that person by, with the ranges of the shown
// mentions and their user IDs. The record and the rewrite are the kit's own, the ones
// the message rows draw from, so the controller hands the rows exactly what they read.

#include "ui/kit/rich_text.h"
