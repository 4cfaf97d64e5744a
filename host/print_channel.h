#pragma once

#include "messenger.h"

class MainWindow;
class QFont;
class QPalette;
class QPrinter;
class QTextDocument;

// The print channel: method "print" with the whole HTML document as its only
// argument, printed on one page through the system print dialog.
namespace print {

// One printer for the program's run: the shared print settings, which keep
// what a print sets (margins, pagination) and what the user chose in the
// dialog for every later print.
QPrinter& sharedPrinter();

// The font a printed document's text has unless its HTML says otherwise:
// the platform's body font in points, whatever the application's theme.
QFont documentFont();

// Black text on white paper, for any theme the application shows on screen.
QPalette paperPalette();

// The handler of the channel, holding `window` weakly.
MethodHandler channelHandler(MainWindow* window);

// The height of the part of a laid-out document that fits into `height`
// without cutting a line of text.
qreal fittingHeight(const QTextDocument& document, qreal height);

} // namespace print

// Opens the print channel on `messenger` for `window`; the messenger keeps the
// handler, the handler does not keep the window.
void installPrintChannel(Messenger& messenger, MainWindow* window);
