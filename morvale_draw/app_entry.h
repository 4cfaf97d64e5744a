#pragma once

// The entry point that the editor library exports for its host. The host
// resolves it by name at run time and does not link against the library.

class QMainWindow;
class Messenger;

#define MORVALE_DRAW_ENTRY_SYMBOL "morvale_draw_main"
#define MORVALE_DRAW_READ_EARLY_SYMBOL "morvale_draw_read_early"

extern "C" {
// Builds the editor into `window` and returns 0; argv[0] is the program. The
// editor reaches the host's services over `messenger`, which outlives the
// window.
using MorvaleDrawEntry = int (*)(QMainWindow* window, Messenger* messenger, int argc, char** argv);
// Starts reading the picture file `path` (in the local 8-bit encoding, as
// in argv) that the entry point will be asked to open, so that it is ready
// sooner; called before the application object exists.
using MorvaleDrawReadEarly = void (*)(const char* path);
}
