#pragma once

#include <QString>

// Has the editor library start reading `file`, the picture the editor will
// open first, while the application object, the window and the editor are
// set up. Runs before the application object exists. A library that does
// not load is left for the window's set-up to report.
void startReadingEarly(const QString& file);
