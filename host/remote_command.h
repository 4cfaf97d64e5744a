#pragma once

#include "command_line.h"

#include <cstdio>

// Runs one action on a running editor over the session bus and waits for
// its answer: the result on `out`, messages on `err`. Answers the program's
// exit status (exit_status). Needs a QCoreApplication.
int runRemoteCommand(const RemoteRequest& request, std::FILE* out, std::FILE* err);
