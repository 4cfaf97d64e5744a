#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the editor does first, as the host hands it over after reading the
// program's command line. The host passes, after the program name, either
//   "--" FILE                                   open FILE
//   "--capture" ["--delay-ms" N] ["--full"] ["--copy"] ["--last-region"]
//               ["--output" FILE]
// or nothing. A lone argument that is not an option is a file, as before.
struct StartRequest {
    std::optional<QString> file;
    bool capture = false;
    int delayMs = 0;
    bool fullScreen = false;
    bool copy = false;
    // The region of the last capture again, without a selection.
    bool lastRegion = false;
    // Written to this file (absolute) without the editor's window.
    std::optional<QString> output;
};

StartRequest parseStartArguments(const QStringList& arguments);

// The arguments that ask for `request`; parseStartArguments() reads them back.
QStringList startArguments(const StartRequest& request);
