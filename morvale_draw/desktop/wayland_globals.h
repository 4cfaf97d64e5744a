#pragma once

#include <QStringList>

// The interfaces the Wayland compositor named by WAYLAND_DISPLAY offers
// (wl_registry globals such as "zwlr_screencopy_manager_v1"), read over a
// short connection of our own; empty when no compositor answers.
QStringList waylandGlobals();

// Whether the compositor lets a client copy its outputs the way wlroots
// compositors do, which is what grim needs.
bool offersScreencopy(const QStringList& globals);
