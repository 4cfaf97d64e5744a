// The print channel through the messenger, and the page it prints, checked
// in the PDF with poppler's own tools.
#include "chrome/theme.h"
#include "host_channels.h"
#include "host_messenger.h"
#include "main_window.h"
#include "print_channel.h"
#include "support/channel_calls.h"

#include <QApplication>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One word of pdftotext's -bbox output: its text and its box, with y growing downwards so top() is
// the smaller y and bottom() the larger.
struct Word {
    QString text;
    QRectF box; // points, from the page's top-left
};

// Runs a program and returns its standard output decoded as UTF-8. The result is empty when the
// program fails to start, runs past 30 seconds or exits non-zero, because waitForFinished is false
// in the first two cases. Callers read empty as no result.
QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Every word of the PDF's first page with its box, as pdftotext sees it.
QList<Word> wordsOf(const QString& pdf, const QString& workDir) {
    const QString out = workDir + QStringLiteral("/words.html");
    // pdftotext writes to a file here, so runTool's output is ignored; if the tool fails the file
    // is absent and the open below turns that into an empty list.
    runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, out});
    QFile file(out);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString html = QString::fromUtf8(file.readAll());
    // Static so the pattern is compiled once. It needs the four attributes in exactly this order
    // and text without a nested tag; an entity such as &amp; is kept as written.
    static const QRegularExpression wordPattern(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<Word> words;
    for (const auto& match : wordPattern.globalMatch(html)) {
        // Each word's corners come straight from the attributes: xMin 72, yMin 75.3, xMax 130.1,
        // yMax 86.9 give a box with left 72, top 75.3 and height 11.6.
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        words.append({match.captured(5), QRectF(topLeft, bottomRight)});
    }
    return words;
}

// "Pages:" and "Page size:" of pdfinfo.
QString pdfInfo(const QString& pdf, const QString& field) {
    const QString info = runTool(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        // Matches the first line starting with the field and returns the rest trimmed, so "Pages:
        // 1" gives "1". The result is empty when pdfinfo failed or has no such line.
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed();
        }
    }
    return {};
}

// Polls for up to ten seconds until a QPrintDialog child of the window exists and is visible,
// because the channel opens it in a later event-loop turn. The condition is checked again after
// the wait since qWaitFor's result is discarded, and null means no dialog showed.
QPrintDialog* openPrintDialog(QWidget& window) {
    QPrintDialog* dialog = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            dialog = window.findChild<QPrintDialog*>();
            return dialog && dialog->isVisible();
        },
        10000);
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

} // namespace

// Every test starts from a new messenger and a shown main window with the print channel open;
// tests that delete the window themselves set window_ to null so cleanup's delete does nothing.
class TestPrintChannel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void refusesWhatItCannotPrint_data();
    void refusesWhatItCannotPrint();
    void otherMethodsAreNotImplemented();
    void windowGoneBeforeTheCall();
    void windowGoneBeforeTheDialogsTurn();
    void answersTrueOnceTheDialogIsOpen();
    void printsOnePageWithOneInchMargins_data();
    void printsOnePageWithOneInchMargins();
    void printsReadableBlackTextWhateverTheEditorsTheme();

private:
    // Prints `html` to a PDF in `directory` as a user choosing "Print to
    // file" would; the PDF's path.
    QString printToPdf(const QString& html, const QTemporaryDir& directory);
    HostMessenger* messenger_ = nullptr;
    MainWindow* window_ = nullptr;
};

void TestPrintChannel::init() {
    messenger_ = new HostMessenger;
    window_ = new MainWindow(*messenger_);
    // Opened before any test sends on channels::print, and the window is shown and exposed so a
    // dialog has a visible parent.
    window_->openPrintChannel();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void TestPrintChannel::cleanup() {
    // The window goes first, while the messenger it was built with still exists.
    delete window_;
    window_ = nullptr;
    delete messenger_;
    messenger_ = nullptr;
}

void TestPrintChannel::refusesWhatItCannotPrint_data() {
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("INVALID_ARGUMENT");
    const QString required = QStringLiteral("HTML content required");
    // Anything but a string is refused with the same code and message.
    QTest::newRow("a number") << QVariant(42) << invalid << required;
    QTest::newRow("a list") << QVariant(QVariantList{QStringLiteral("<p>a</p>")}) << invalid
                            << required;
    // A null QVariant stands for a call with no arguments at all.
    QTest::newRow("no arguments") << QVariant() << invalid << required;
    // A lone surrogate has no UTF-8 form.
    QTest::newRow("not encodable")
        << QVariant(QStringLiteral("<p>a") + QChar(0xD800) + QStringLiteral("</p>"))
        << QStringLiteral("HTML_ERROR") << QStringLiteral("Failed to encode HTML");
    // A null QString passes the type check but gives nothing to print, reported as a parse failure
    // rather than as a bad argument.
    QTest::newRow("nothing to print") << QVariant(QString()) << QStringLiteral("HTML_ERROR")
                                      << QStringLiteral("Failed to parse HTML");
}

void TestPrintChannel::refusesWhatItCannotPrint() {
    QFETCH(QVariant, arguments);
    QFETCH(QString, code);
    QFETCH(QString, message);
    const ChannelAnswer answer =
        callAndWait(*messenger_, channels::print, QStringLiteral("print"), arguments);
    QVERIFY(answer.isError());
    QCOMPARE(answer.code, code);
    QCOMPARE(answer.message, message);
    QVERIFY(answer.details.isNull());
    // The pause lets a dialog that would open in a later turn appear before the check that none
    // did.
    QTest::qWait(50);
    QVERIFY(!window_->findChild<QPrintDialog*>());
}

void TestPrintChannel::otherMethodsAreNotImplemented() {
    // Any method name other than print, here printPdf, answers not-implemented and opens no
    // dialog.
    const ChannelAnswer answer = callAndWait(
        *messenger_, channels::print, QStringLiteral("printPdf"), QStringLiteral("<p>hello</p>"));
    QVERIFY(answer.isNotImplemented());
    QTest::qWait(50);
    QVERIFY(!window_->findChild<QPrintDialog*>());
}

void TestPrintChannel::windowGoneBeforeTheCall() {
    // Deleted before the call; window_ is nulled so cleanup does not delete it twice.
    delete window_;
    window_ = nullptr;
    const ChannelAnswer answer = callAndWait(*messenger_, channels::print, QStringLiteral("print"),
                                             QStringLiteral("<p>hello</p>"));
    QVERIFY(answer.isError());
    QCOMPARE(answer.code, QStringLiteral("WINDOW_ERROR"));
    QCOMPARE(answer.message, QStringLiteral("Window reference lost"));
    // The argument check still comes first.
    QCOMPARE(callAndWait(*messenger_, channels::print, QStringLiteral("print"), 1).code,
             QStringLiteral("INVALID_ARGUMENT"));
}

void TestPrintChannel::windowGoneBeforeTheDialogsTurn() {
    QList<ChannelAnswer> answers;
    // The handler is called directly rather than through the messenger, so the window can be
    // deleted between the handler accepting the call and its deferred dialog step running.
    const MethodHandler handler = print::channelHandler(window_);
    handler(MethodCall{QStringLiteral("print"), QStringLiteral("<p>hello</p>")},
            Reply([&](ChannelAnswer answer) { answers << answer; }));
    // The handler has accepted the call; the dialog is due in a later turn.
    QVERIFY(answers.isEmpty());
    delete window_;
    window_ = nullptr;
    // QTRY waits for the deferred step's answer; the further 20 ms and the second count check that
    // the call is answered exactly once.
    QTRY_COMPARE(answers.size(), 1);
    QTest::qWait(20);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().code, QStringLiteral("WINDOW_ERROR"));
    QCOMPARE(answers.first().message, QStringLiteral("Window reference lost"));
}

void TestPrintChannel::answersTrueOnceTheDialogIsOpen() {
    // Something in the window has the keyboard before the print.
    auto* field = new QLineEdit(window_);
    window_->setCentralWidget(field);
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    // Set inside the callback, so it records whether the dialog was already visible when the
    // answer was sent.
    bool dialogOpenAtAnswer = false;
    QList<ChannelAnswer> answers;
    messenger_->send(channels::print,
                     MethodCall{QStringLiteral("print"), QStringLiteral("<p>hello</p>")},
                     [&](const ChannelAnswer& answer) {
                         auto* dialog = window_->findChild<QPrintDialog*>();
                         dialogOpenAtAnswer = dialog && dialog->isVisible();
                         answers << answer;
                     });
    QTRY_COMPARE(answers.size(), 1);
    QVERIFY(answers.first().isSuccess());
    QCOMPARE(answers.first().value, QVariant(true));
    QVERIFY(dialogOpenAtAnswer);
    QPrintDialog* dialog = window_->findChild<QPrintDialog*>();
    // Window-modal, parented to the main window and printing on print::sharedPrinter, the same
    // printer object the PDF tests configure before accepting the dialog.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->parentWidget(), window_);
    QCOMPARE(dialog->printer(), &print::sharedPrinter());
    // Cancelling is not reported: the caller already has its answer.
    dialog->reject();
    QTest::qWait(50);
    QCOMPARE(answers.size(), 1);
    // The keyboard is back where it was.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
}

void TestPrintChannel::printsOnePageWithOneInchMargins_data() {
    QTest::addColumn<int>("paragraphs");
    // Three paragraphs fit on one page; 400 run past it, which must still give a single page cut
    // off at the bottom margin.
    QTest::newRow("short document") << 3;
    QTest::newRow("longer than a page") << 400;
}

void TestPrintChannel::printsOnePageWithOneInchMargins() {
    QFETCH(int, paragraphs);
    QString html = QStringLiteral("<html><body>");
    for (int i = 1; i <= paragraphs; ++i) {
        // Each paragraph starts with Paragraph and its number without a space, e.g. Paragraph12,
        // so pdftotext reports one word whose number can be read back.
        html += QStringLiteral("<p>Paragraph%1 of the printed test document.</p>").arg(i);
    }
    html += QStringLiteral("</body></html>");

    QTemporaryDir directory;
    const QString pdf = directory.filePath(QStringLiteral("page.pdf"));
    // The answer true comes when the dialog opens, before any page exists; the PDF is written only
    // after the dialog is accepted.
    QCOMPARE(callAndWait(*messenger_, channels::print, QStringLiteral("print"), html).value,
             QVariant(true));
    QPrintDialog* dialog = openPrintDialog(*window_);
    QVERIFY(dialog);
    // In place of the user pressing Print with "Print to file" chosen.
    QPrinter& printer = print::sharedPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // Accepting stands for the Print button; the file is written after it, so its size is polled.
    dialog->done(QDialog::Accepted);
    QTRY_VERIFY(QFileInfo(pdf).size() > 0);

    QCOMPARE(pdfInfo(pdf, QStringLiteral("Pages:")), QStringLiteral("1"));
    // The paper size in points from the shared printer, checked as the start of pdfinfo's text so
    // anything it appends after the height is ignored.
    const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Point).size();
    QVERIFY2(pdfInfo(pdf, QStringLiteral("Page size:"))
                 .startsWith(QStringLiteral("%1 x %2").arg(paper.width()).arg(paper.height())),
             qPrintable(pdfInfo(pdf, QStringLiteral("Page size:"))));

    const QList<Word> words = wordsOf(pdf, directory.path());
    QVERIFY(!words.isEmpty());
    QCOMPARE(words.first().text, QStringLiteral("Paragraph1"));
    // The text starts one inch in from the left and from the top.
    QVERIFY2(std::abs(words.first().box.left() - 72.0) < 1.5,
             qPrintable(QString::number(words.first().box.left())));
    // The left edge may stray 1.5 pt either side of one inch (72 pt); the top must lie between
    // 71.5 and 78.
    QVERIFY2(words.first().box.top() >= 72.0 - 0.5 && words.first().box.top() < 72.0 + 6.0,
             qPrintable(QString::number(words.first().box.top())));
    qreal lowest = 0;
    QList<int> printed;
    for (const Word& word : words) {
        // No word may cross the left or right one-inch margin, with half a point allowed for
        // rounding.
        QVERIFY(word.box.left() >= 72.0 - 0.5);
        QVERIFY(word.box.right() <= paper.width() - 72.0 + 0.5);
        lowest = std::max(lowest, word.box.bottom());
        if (word.text.startsWith(QStringLiteral("Paragraph"))) {
            // mid(9) drops the nine letters of Paragraph, so Paragraph37 gives 37.
            printed << word.text.mid(9).toInt();
        }
    }
    // Nothing reaches into the bottom inch: on a page 792 pt tall the lowest word bottom must be
    // at most 720.5.
    QVERIFY2(lowest <= paper.height() - 72.0 + 0.5, qPrintable(QString::number(lowest)));
    // Whole paragraphs from the first on, in order; a long one stops at the page's end.
    for (int i = 0; i < printed.size(); ++i) {
        // The numbers must run 1, 2, 3 with no gap or repeat; how many is checked below.
        QCOMPARE(printed[i], i + 1);
    }
    // For the 400-paragraph row, more than ten but not all paragraphs print. The gap between the
    // text and the bottom margin must be under two line heights, each the word's height plus 12
    // pt, so a word 11 pt tall allows less than 46 pt.
    if (paragraphs > 100) {
        QVERIFY(printed.size() > 10);
        QVERIFY(printed.size() < paragraphs);
        // The page is full: less than two lines' worth is left below the text.
        QVERIFY2(paper.height() - 72.0 - lowest < 2 * (words.first().box.height() + 12),
                 qPrintable(QString::number(lowest)));
    } else {
        QCOMPARE(printed.size(), paragraphs);
    }

    // The shared settings keep what the print set.
    const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Point);
    // QMarginsF takes left, top, right, bottom: one inch on every side, and fullPage stays off.
    QCOMPARE(margins, QMarginsF(72, 72, 72, 72));
    QVERIFY(!printer.fullPage());
}

QString TestPrintChannel::printToPdf(const QString& html, const QTemporaryDir& directory) {
    const QString pdf = directory.filePath(QStringLiteral("page.pdf"));
    // Empty when the call is not answered true or no dialog shows. When the file never appears
    // within ten seconds the path is still returned, and the caller's size check fails on it.
    if (callAndWait(*messenger_, channels::print, QStringLiteral("print"), html).value !=
        QVariant(true)) {
        return {};
    }
    QPrintDialog* dialog = openPrintDialog(*window_);
    if (!dialog) {
        return {};
    }
    QPrinter& printer = print::sharedPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    dialog->done(QDialog::Accepted);
    (void)QTest::qWaitFor([&] { return QFileInfo(pdf).size() > 0; }, 10000);
    return pdf;
}

void TestPrintChannel::printsReadableBlackTextWhateverTheEditorsTheme() {
    // As the program runs: the editor has applied its dark theme, with its
    // light text and its font sized in pixels, to the whole application.
    theme::apply(*qApp);
    // Restores the default style sheet, palette and font when the test function returns, even by a
    // failed QVERIFY, so the theme does not carry over into tests run after it.
    const auto restore = qScopeGuard([] {
        qApp->setStyleSheet(QString());
        qApp->setPalette(QPalette());
        qApp->setFont(QFont());
    });
    QTemporaryDir directory;
    const QString pdf = printToPdf(
        QStringLiteral("<html><body><p>Readable body text on paper.</p></body></html>"), directory);
    QVERIFY(QFileInfo(pdf).size() > 0);

    const QList<Word> words = wordsOf(pdf, directory.path());
    QVERIFY(!words.isEmpty());
    QCOMPARE(words.first().text, QStringLiteral("Readable"));
    // A body size one reads on paper, not a screen's pixel size shrunk to
    // the printer's resolution.
    for (const Word& word : words) {
        QVERIFY2(
            word.box.height() >= 9.0,
            qPrintable(QStringLiteral("%1 is %2 pt tall").arg(word.text).arg(word.box.height())));
    }
    // Black ink: the darkest pixel of the first word, rendered at 144 dpi.
    const QString stem = directory.filePath(QStringLiteral("render"));
    // At 144 dpi one point is two pixels, which is why the word box is doubled below; -singlefile
    // names the image stem.png with no page number.
    runTool(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("144"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, stem});
    const QImage page(stem + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    // Rounded outwards by toAlignedRect and clipped to the image so every pixel read is inside it.
    const QRect box = QRectF(words.first().box.topLeft() * 2, words.first().box.size() * 2)
                          .toAlignedRect()
                          .intersected(page.rect());
    int darkest = 255;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb pixel = page.pixel(x, y);
            // A pixel counts only as dark as its brightest channel, so (200, 10, 10) scores 200:
            // only grey or black ink can bring darkest under 40.
            darkest = std::min(darkest, std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)}));
        }
    }
    // The corner check after this ORs in the alpha byte, so only red, green and blue must be 255
    // there.
    QVERIFY2(darkest < 40, qPrintable(QStringLiteral("darkest ink %1").arg(darkest)));
    // The paper stays white around the text.
    QCOMPARE(page.pixel(2, 2) | 0xFF000000, 0xFFFFFFFFu);
}

QTEST_MAIN(TestPrintChannel)
#include "test_print_channel.moc"
