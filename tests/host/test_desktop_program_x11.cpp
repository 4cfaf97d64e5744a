// The program as a desktop user meets it: installed with cmake, found through
// its desktop entry, started with a picture, and closed from the window.
#include "chrome/dialogs.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/top_bar.h"
#include "editor/editor_screen_state.h"
#include "support/x11_session.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The directory above the binaries, handed to cmake --install as the build tree to install from.
const QString buildDir = QStringLiteral(MORVALE_BIN_DIR "/..");

// A picture no part of the editor's chrome has: a pure magenta block.
constexpr QRgb marker = 0xFFFF00FF;

// QVERIFY inside a void helper returns only from this helper, so the caller continues even when
// saving fails.
void writeMarkerPng(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(marker);
    QVERIFY(image.save(path, "PNG"));
}

// Counts near-magenta pixels, with a tolerance for small colour shifts from scaling or blending;
// the same test is used in markerBox.
int markerPixels(const QImage& shot) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            count += qRed(p) > 240 && qGreen(p) < 15 && qBlue(p) > 240;
        }
    }
    return count;
}

// The part of `a` and `b` inside `area` whose pixels agree within a tolerance.
double matchingFraction(const QImage& a, const QImage& b, QRect area, int tolerance = 24) {
    // qint64 keeps the count safe on large areas.
    qint64 matching = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            matching += std::abs(qRed(p) - qRed(q)) <= tolerance &&
                        std::abs(qGreen(p) - qGreen(q)) <= tolerance &&
                        std::abs(qBlue(p) - qBlue(q)) <= tolerance;
        }
    }
    // A fraction from 0 to 1; callers pass an area that lies inside both images.
    return double(matching) / double(area.width() * area.height());
}

// The bounding box of every near-magenta pixel. Starting from a null QRect, the first union gives
// that single pixel; if no pixel matches, the box stays empty.
QRect markerBox(const QImage& shot) {
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            if (qRed(p) > 240 && qGreen(p) < 15 && qBlue(p) > 240) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Inserts "--window <id>" right after the subcommand: {"mousemove","10","20"} becomes
// {"mousemove","--window",id,"10","20"}, so coordinates are relative to that window. With an empty
// window the arguments pass unchanged.
void xdotool(const QString& window, const QStringList& arguments) {
    QStringList all = arguments;
    if (!window.isEmpty()) {
        all.insert(1, QStringLiteral("--window"));
        all.insert(2, window);
    }
    x11::run(QStringLiteral("xdotool"), all);
}

// Moves within the window, then clicks wherever the pointer now is; the pauses give X time to
// deliver each event.
void clickAt(const QString& window, QPoint point) {
    xdotool(window,
            {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
    QTest::qWait(150);
    xdotool({}, {QStringLiteral("click"), QStringLiteral("1")});
    QTest::qWait(150);
}

// ImageMagick's import writes the window to path; converting to RGB32 makes the pixels comparable
// with grabs made in this process.
QImage screenshot(const QString& window, const QString& path) {
    x11::run(QStringLiteral("import"), {QStringLiteral("-window"), window, path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The marker's box once two screenshots in a row agree on it: the first
// frames may show the picture at the top-left, before it is fitted. Empty
// when it never settled.
QRect settledMarkerBox(const QString& window, const QString& shotPath) {
    // Each poll takes a screenshot. Two equal, non-empty boxes in a row end the wait; otherwise
    // the poll remembers the box and sleeps 100 ms. After 15 s the wait gives up and settled stays
    // empty.
    QRect previous;
    QRect settled;
    (void)QTest::qWaitFor(
        [&] {
            const QRect now = markerBox(screenshot(window, shotPath));
            if (!now.isEmpty() && now == previous) {
                settled = now;
                return true;
            }
            previous = now;
            QTest::qWait(100);
            return false;
        },
        15000);
    return settled;
}

// Whether the program has ended within `ms`; it may have ended already
// while the test waited for something else.
bool ended(QProcess& process, int ms) {
    // The state check comes first because waitForFinished returns false for a process that is no
    // longer running, even one that ended normally.
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

// Stops the program if a test left it running.
struct Running {
    QProcess process;
    // A failed QVERIFY returns from the test early; this destructor then kills the program and
    // waits, so no window outlives the test.
    ~Running() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

class TestDesktopProgram : public QObject {
    Q_OBJECT
private slots:
    void closingTheWindowEndsTheProgram();
    void installsAsADesktopProgramAndOpensAFile();
    void closingWithUnsavedChangesAsksFirst();
};

void TestDesktopProgram::closingTheWindowEndsTheProgram() {
    QTemporaryDir directory;
    const QString picture = directory.filePath(QStringLiteral("marker.png"));
    writeMarkerPng(picture, {200, 120});
    Running native;
    // Forwarded channels put the program's output into the test log.
    native.process.setProcessChannelMode(QProcess::ForwardedChannels);
    native.process.start(QStringLiteral(MORVALE_BIN_DIR "/morvale_native"), {picture});
    QVERIFY(native.process.waitForStarted());
    const QString window = x11::findWindow(QStringLiteral("morvale-draw$"));
    QVERIFY(!window.isEmpty());
    // Waits until the picture is drawn and fitted, so the close request reaches a window that is
    // fully up.
    QVERIFY(!settledMarkerBox(window, directory.filePath(QStringLiteral("shown.png"))).isEmpty());
    QVERIFY(x11::requestClose(window));
    QVERIFY2(ended(native.process, 5000), "the close request did not end the program");
    QCOMPARE(native.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(native.process.exitCode(), 0);
}

void TestDesktopProgram::installsAsADesktopProgramAndOpensAFile() {
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), buildDir,
                                            QStringLiteral("--prefix"), prefix.path()});
    // Installing may take up to two minutes; on failure the merged output becomes the message.
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QDir root(prefix.path());
    const QString program = root.filePath(QStringLiteral("bin/morvale_native"));
    const QString entry = root.filePath(QStringLiteral("share/applications/morvale.desktop"));
    QVERIFY(QFileInfo(program).isExecutable());
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("lib/morvale-draw/libmorvale_draw.so"))));
    QVERIFY(QFile::exists(
        root.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/morvale.svg"))));
    QVERIFY(QFile::exists(entry));

    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(QStringLiteral("desktop-file-validate"), {entry});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray complaints = validate.readAll();
    // Warnings fail the test too: the validator must exit with 0 and print nothing.
    QVERIFY2(validate.exitCode() == 0 && complaints.isEmpty(), complaints.constData());

    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    // %f means the launcher passes a single file path.
    QCOMPARE(desktop.value(QStringLiteral("Exec")).toString(), QStringLiteral("morvale_native %f"));
    QCOMPARE(desktop.value(QStringLiteral("Icon")).toString(), QStringLiteral("morvale"));
    QVERIFY(desktop.value(QStringLiteral("Categories"))
                .toString()
                .split(u';')
                .contains(QStringLiteral("Graphics")));
    QVERIFY(desktop.value(QStringLiteral("MimeType"))
                .toString()
                .split(u';')
                .contains(QStringLiteral("image/png")));
    // QSettings reads ";" as the start of a comment: the list, read as text.
    QFile entryFile(entry);
    QVERIFY(entryFile.open(QIODevice::ReadOnly));
    QByteArray mimeTypes;
    // Scans the raw lines; mid(9) drops the 9 characters of "MimeType=", and if the key appears
    // more than once, the last line wins.
    for (const QByteArray& line : entryFile.readAll().split('\n')) {
        if (line.startsWith("MimeType=")) {
            mimeTypes = line.mid(9);
        }
    }
    for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/gif", "image/tiff"}) {
        QVERIFY2(mimeTypes.split(';').contains(QByteArray(type)), mimeTypes.constData());
    }

    // Started as a launcher would, from elsewhere, with the file's path.
    QTemporaryDir elsewhere;
    const QString picture = elsewhere.filePath(QStringLiteral("marker.png"));
    writeMarkerPng(picture, {240, 160});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The installed program runs without this variable set.
    environment.remove(QStringLiteral("MORVALE_DRAW_LIBRARY"));
    // The installed bin directory goes first on PATH, so env finds that copy of the program before
    // any other.
    environment.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) +
                                                   QLatin1Char(':') + environment.value("PATH"));
    Running native;
    native.process.setProcessEnvironment(environment);
    // Started from the picture's folder, not from the build tree.
    native.process.setWorkingDirectory(elsewhere.path());
    native.process.setProcessChannelMode(QProcess::ForwardedChannels);
    // env looks the program up on the PATH given here, as a launcher does.
    native.process.start(QStringLiteral("env"), {QStringLiteral("morvale_native"), picture});
    QVERIFY(native.process.waitForStarted());
    // The title names the file.
    const QString window = x11::findWindow(QStringLiteral("^marker\\.png .+ morvale-draw$"));
    QVERIFY(!window.isEmpty());

    // The picture is shown at 100%: its 240 x 160 marker pixels are on screen.
    const QString shotPath = elsewhere.filePath(QStringLiteral("window.png"));
    const QRect shownBox = settledMarkerBox(window, shotPath);
    // A box of exactly 240 by 160 means the picture is neither scaled nor cropped.
    QVERIFY2(shownBox.size() == QSize(240, 160),
             qPrintable(QStringLiteral("%1x%2").arg(shownBox.width()).arg(shownBox.height())));
    const int shown = markerPixels(QImage(shotPath));
    // At least every marker pixel must be counted, with fewer than 2000 extra near-magenta pixels
    // allowed elsewhere in the window.
    QVERIFY2(shown >= 240 * 160 && shown < 240 * 160 + 2000, qPrintable(QString::number(shown)));

    QVERIFY(x11::requestClose(window));
    QVERIFY2(ended(native.process, 5000), "the close request did not end the program");
    QCOMPARE(native.process.exitCode(), 0);
}

// A reference editor in this process gives button positions and the expected card image; the real
// program is then driven with xdotool and checked against them.
void TestDesktopProgram::closingWithUnsavedChangesAsksFirst() {
    QTemporaryDir directory;
    const QString picture = directory.filePath(QStringLiteral("marker.png"));
    writeMarkerPng(picture, {240, 160});

    // The same editor in this process, at the window's size, tells where its
    // controls are; the card it shows is what the program must show.
    QMainWindow reference;
    auto* app = new DrawApp(reference, {picture});
    // Positions and the grabbed card are only valid if the program's window is this same size; the
    // size check before matchingFraction guards that.
    reference.resize(1280, 800);
    reference.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reference));
    EditorScreenState& state = app->screen()->state();
    // Waits for the file to load before the picture is marked as changed.
    QTRY_VERIFY(state.baseImage.has_value());
    IconButton* lineTool = app->screen()->topBar()->toolButton(Tool::line);
    const QPoint lineToolAt = lineTool->mapTo(&reference, lineTool->rect().center());
    // Marks the picture as changed without drawing, so closing must ask first.
    state.unsavedChanges = true;
    // close() returns false because the close is refused while the card is shown.
    QVERIFY(!reference.close());
    QTRY_VERIFY(ModalCard::current());
    QTest::qWait(200);
    ModalCard* card = ModalCard::current();
    auto* frame = card->findChild<QFrame*>(QStringLiteral("dialogCard"));
    // The card's area in window coordinates, the only part compared between the two windows.
    const QRect cardRect(frame->mapTo(&reference, QPoint(0, 0)), frame->size());
    auto* cancel = card->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    auto* discard = card->findChild<QPushButton*>(QStringLiteral("discardButton"));
    QVERIFY(cancel && discard);
    const QPoint cancelAt = cancel->mapTo(&reference, cancel->rect().center());
    const QPoint discardAt = discard->mapTo(&reference, discard->rect().center());
    const QImage expected = reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Out of the way of the program's window, which has the same title.
    reference.hide();

    Running native;
    native.process.setProcessChannelMode(QProcess::ForwardedChannels);
    native.process.start(QStringLiteral(MORVALE_BIN_DIR "/morvale_native"), {picture});
    QVERIFY(native.process.waitForStarted());
    const QString window = x11::findWindow(QStringLiteral("morvale-draw$"));
    QVERIFY(!window.isEmpty());
    const QRect marker = settledMarkerBox(window, directory.filePath(QStringLiteral("a.png")));
    // A width of 240 shows the picture at 100%, so picture coordinates match screen offsets.
    QCOMPARE(marker.width(), 240);

    // Draw a line across the picture with the line tool.
    clickAt(window, lineToolAt);
    // Inset 40 px from the marker's corners, so the line lies within the picture: for a box at (x,
    // y), it runs from (x+40, y+40) to (x+199, y+119).
    const QPoint from = marker.topLeft() + QPoint(40, 40);
    const QPoint to = marker.bottomRight() - QPoint(40, 40);
    xdotool(window,
            {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
    QTest::qWait(100);
    xdotool({}, {QStringLiteral("mousedown"), QStringLiteral("1")});
    // Eight moves with the button held; step 8 gives (to - from) * 8 / 8, which lands exactly on
    // to.
    for (int step = 1; step <= 8; ++step) {
        const QPoint at = from + (to - from) * step / 8;
        xdotool(window,
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        QTest::qWait(40);
    }
    xdotool({}, {QStringLiteral("mouseup"), QStringLiteral("1")});
    // The title tells of the unsaved line.
    QVERIFY(!x11::findWindow(QStringLiteral("^marker\\.png\\* .+ morvale-draw$")).isEmpty());

    // The first pass cancels and expects the picture kept; the second discards and expects the
    // program to end. Each pass needs the card to appear.
    for (const bool keep : {true, false}) {
        QVERIFY(x11::requestClose(window));
        QImage shown;
        double matching = 0;
        (void)QTest::qWaitFor(
            [&] {
                shown = screenshot(window, directory.filePath(QStringLiteral("asking.png")));
                // Images of different sizes count as no match and are never read pixel by pixel.
                matching = shown.size() == expected.size()
                               ? matchingFraction(shown, expected, cardRect)
                               : 0.0;
                // Also stops waiting if the program ends, so closing without asking is reported at
                // once rather than after 10 s.
                return matching > 0.97 || native.process.state() != QProcess::Running;
            },
            10000);
        // Closing without asking loses the picture: never acceptable.
        QVERIFY2(native.process.state() == QProcess::Running,
                 "the window closed without asking about the unsaved line");
        QVERIFY2(matching > 0.97, qPrintable(QStringLiteral("no card after the close request "
                                                            "(%1 of its area matches)")
                                                 .arg(matching)));
        if (keep) {
            // Kept as a file for looking at after the run.
            shown.save(directory.filePath(QStringLiteral("card.png")));
        }
        clickAt(window, keep ? cancelAt : discardAt);
        if (keep) {
            QTest::qWait(500);
            QCOMPARE(native.process.state(), QProcess::Running);
            // The picture is still there, with no card over it.
            const QImage after = screenshot(window, directory.filePath(QStringLiteral("kept.png")));
            QCOMPARE(markerBox(after).width(), 240);
            // With zero tolerance, less than half of the card's area still matches the earlier
            // shot, so the card is gone.
            QVERIFY(matchingFraction(after, shown, cardRect, 0) < 0.5);
        }
    }
    // The discard click must end the program with exit code 0.
    QVERIFY2(ended(native.process, 10000), "Discard did not end the program");
    QCOMPARE(native.process.exitCode(), 0);
}

QTEST_MAIN(TestDesktopProgram)
#include "test_desktop_program_x11.moc"
