#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

// What is plainly wrong with the outline of a JSON text, found in one quick
// pass without parsing it: a string that runs to the end, a raw control
// character inside a string, a bracket that does not close or closes the
// wrong one. A full parser takes seconds to say the same of a string of tens
// of megabytes (and quotes all of it); this pass takes milliseconds, so a
// broken answer is refused at once. A short reason, or nothing when the
// outline holds (the text may still be no valid JSON). Safe on any thread.
std::optional<QString> jsonOutlineFault(QByteArrayView json);
