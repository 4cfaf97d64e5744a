/*
 * Turns the argument list that the host passes into a StartRequest, and turns a StartRequest back
 * into such a list. Parsing looks only at the first argument to choose between a file after "--",
 * a lone file, or a capture. Only in the capture case are the remaining arguments read, as options
 * in any order. startArguments writes one canonical form for each request, and that form parses
 * back to the same request.
 */
#include "start_request.h"

namespace {
const QString separator = QStringLiteral("--");
const QString captureFlag = QStringLiteral("--capture");
const QString delayFlag = QStringLiteral("--delay-ms");
const QString fullFlag = QStringLiteral("--full");
const QString copyFlag = QStringLiteral("--copy");
const QString lastRegionFlag = QStringLiteral("--last-region");
const QString outputFlag = QStringLiteral("--output");
} // namespace

StartRequest parseStartArguments(const QStringList& arguments) {
    StartRequest request;
    if (arguments.isEmpty()) {
        return request;
    }
    // After "--" the next argument is the file, even if it starts with "--"; anything past it is
    // ignored, and a bare "--" opens nothing.
    if (arguments.first() == separator) {
        if (arguments.size() > 1) {
            request.file = arguments.at(1);
        }
        return request;
    }
    // Any other first argument, even an option such as "--full", becomes the file, and the rest of
    // the list is ignored.
    if (arguments.first() != captureFlag) {
        request.file = arguments.first();
        return request;
    }
    request.capture = true;
    // Unknown arguments are skipped, and so is a value option that comes last without its value.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == fullFlag) {
            request.fullScreen = true;
        } else if (argument == copyFlag) {
            request.copy = true;
        } else if (argument == lastRegionFlag) {
            request.lastRegion = true;
        } else if (argument == outputFlag && i + 1 < arguments.size()) {
            request.output = arguments.at(++i);
        } else if (argument == delayFlag && i + 1 < arguments.size()) {
            // A value that is not a number reads as 0, and a negative one is raised to 0;
            // "--delay-ms -5" gives 0.
            request.delayMs = qMax(0, arguments.at(++i).toInt());
        }
    }
    return request;
}

QStringList startArguments(const StartRequest& request) {
    if (!request.capture) {
        // A file is always written after "--", so a name such as "--capture" is not read as an
        // option; without capture, every option field is dropped.
        return request.file ? QStringList{separator, *request.file} : QStringList{};
    }
    QStringList arguments{captureFlag};
    // A delay of 0 is the default, so it is left out and still parses back as 0.
    if (request.delayMs > 0) {
        arguments << delayFlag << QString::number(request.delayMs);
    }
    if (request.fullScreen) {
        arguments << fullFlag;
    }
    if (request.copy) {
        arguments << copyFlag;
    }
    if (request.lastRegion) {
        arguments << lastRegionFlag;
    }
    if (request.output) {
        arguments << outputFlag << *request.output;
    }
    return arguments;
}
