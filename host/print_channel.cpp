#include "print_channel.h"

#include "host_channels.h"
#include "main_window.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QOperatingSystemVersion>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace print {
namespace {

const QString windowError = QStringLiteral("WINDOW_ERROR");
const QString windowLost = QStringLiteral("Window reference lost");
const QString htmlError = QStringLiteral("HTML_ERROR");
constexpr qreal marginPoints = 72.0;
constexpr qreal fallbackBodyPoints = 10.0;

std::unique_ptr<QPrinter>& printerSlot() {
    static std::unique_ptr<QPrinter> printer;
    return printer;
}

// One inch on every side, the user's paper left as it is.
void applyPrintSettings(QPrinter& printer) {
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(marginPoints, marginPoints, marginPoints, marginPoints),
                           QPageLayout::Point);
}

// Lays the document out at the width of the printer's printable area, in the
// printer's own units, and answers that area's size.
QSizeF layOutForPrinter(QTextDocument& document, QPrinter& printer) {
    const QSizeF area = printer.pageLayout().paintRectPixels(printer.resolution()).size();
    document.documentLayout()->setPaintDevice(&printer);
    document.setDocumentMargin(0);
    document.setPageSize(area);
    return area;
}

// Only the first page's worth is printed; whatever follows is dropped.
// Black on white paper, whatever colours the application's theme uses on
// screen.
void printFirstPage(QTextDocument& document, QPrinter& printer) {
    const QSizeF area = layOutForPrinter(document, printer);
    QPainter painter;
    if (!painter.begin(&printer)) {
        return;
    }
    const QRectF page(QPointF(0, 0), QSizeF(area.width(), fittingHeight(document, area.height())));
    painter.setClipRect(page);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = page;
    context.palette = paperPalette();
    document.documentLayout()->draw(&painter, context);
    painter.end();
}

} // namespace

QFont documentFont() {
    // The application's font may be set in pixels for the screen, which a
    // printer's resolution shrinks to nothing: a document has its own, the
    // platform's body font, sized in points.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (font.pointSizeF() <= 0) {
        font.setPointSizeF(fallbackBodyPoints);
    }
    return font;
}

QPalette paperPalette() {
    QPalette palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Text, Qt::black);
        palette.setColor(group, QPalette::WindowText, Qt::black);
        palette.setColor(group, QPalette::Base, Qt::white);
        palette.setColor(group, QPalette::Window, Qt::white);
        palette.setColor(group, QPalette::Link, QColor(0x00, 0x00, 0xEE));
        palette.setColor(group, QPalette::LinkVisited, QColor(0x55, 0x1A, 0x8B));
        palette.setColor(group, QPalette::Highlight, Qt::white);
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    return palette;
}

QPrinter& sharedPrinter() {
    auto& printer = printerSlot();
    if (!printer) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        // Released with the application, while the print system still exists.
        qAddPostRoutine([] { printerSlot().reset(); });
    }
    return *printer;
}

qreal fittingHeight(const QTextDocument& document, qreal height) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    qreal fitting = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const qreal top = layout->blockBoundingRect(block).top();
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal bottom = top + line.y() + line.height();
            if (bottom > height) {
                return fitting;
            }
            fitting = std::max(fitting, bottom);
        }
    }
    return fitting;
}

MethodHandler channelHandler(MainWindow* window) {
    return [window = QPointer<MainWindow>(window)](const MethodCall& call, const Reply& reply) {
        if (call.method != QLatin1String("print")) {
            reply.notImplemented();
            return;
        }
        if (call.arguments.typeId() != QMetaType::QString) {
            reply.error(QStringLiteral("INVALID_ARGUMENT"),
                        QStringLiteral("HTML content required"));
            return;
        }
#ifdef Q_OS_MACOS
        if (QOperatingSystemVersion::current() < QOperatingSystemVersion::MacOSBigSur) {
            reply.error(QStringLiteral("UNSUPPORTED_VERSION"),
                        QStringLiteral("macOS 11.0 or later required"));
            return;
        }
#endif
        if (!window) {
            reply.error(windowError, windowLost);
            return;
        }
        window->printHTML(call.arguments.toString(), reply);
    };
}

} // namespace print

void installPrintChannel(Messenger& messenger, MainWindow* window) {
    messenger.setHandler(channels::print, print::channelHandler(window));
}

void MainWindow::printHTML(QString html, Reply result) {
    QStringEncoder encoder(QStringEncoder::Utf8);
    const QByteArray bytes = encoder.encode(html);
    if (encoder.hasError()) {
        result.error(print::htmlError, QStringLiteral("Failed to encode HTML"));
        return;
    }
    auto document = std::make_shared<QTextDocument>();
    document->setDefaultFont(print::documentFont());
    document->setHtml(QString::fromUtf8(bytes));
    if (document->isEmpty()) {
        result.error(print::htmlError, QStringLiteral("Failed to parse HTML"));
        return;
    }
    QPrinter& printer = print::sharedPrinter();
    print::applyPrintSettings(printer);
    print::layOutForPrinter(*document, printer);

    // The dialog opens in a later turn of the loop; the window may be gone
    // by then, so it is looked up again.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [window = QPointer<MainWindow>(this), document, result] {
                           if (!window) {
                               result.error(print::windowError, print::windowLost);
                               return;
                           }
                           QPrinter& printer = print::sharedPrinter();
                           auto* dialog = new QPrintDialog(&printer, window);
                           dialog->setAttribute(Qt::WA_DeleteOnClose);
                           dialog->setWindowModality(Qt::WindowModal);
                           QObject::connect(dialog, &QDialog::accepted, dialog, [document] {
                               print::printFirstPage(*document, print::sharedPrinter());
                           });
                           // The keyboard goes back to the window, to where it was.
                           QObject::connect(dialog, &QDialog::finished, window,
                                            [window] { window->activateWindow(); });
                           dialog->open();
                           result.success(true);
                       });
}
