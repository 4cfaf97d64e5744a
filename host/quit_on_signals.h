#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the event loop, so
// that a logout, Ctrl+C in a terminal or `kill` closes the window the way
// the user's own quit does and everything that cleans up on the way out
// (temporary pictures handed to other programs, the capture file) runs. The
// handler only writes a byte to a pipe; the loop reads it and quits. A second
// signal while the loop is already quitting ends the process at once. The
// program then exits with 128 + the signal's number, as a shell reports it.
// Call once, after the application object exists.
void quitOnTerminationSignals();
