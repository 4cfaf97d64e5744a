// The macOS backend against small stand-ins for osascript and screencapture,
// put first on PATH (mac_tools/): they record their arguments and answer as
// the real tools do.
#include "core/palette.h"
#include "desktop/desktop_backend.h"
#include "render/rasterize.h"
#include "support/desktop_tools.h"
#include "support/fake_editor_ui.h"
#include "support/raster_fixtures.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

// Lists the AppleScript lines the macOS backend is expected to pass, with the temporary path set
// inside the string after POSIX file. There are ten lines, and the try/on error block answers "no
// image" when the clipboard holds no PNG.
QStringList pasteScript(const QString& path) {
    return {QStringLiteral("try"),
            QStringLiteral("set imgData to the clipboard as «class PNGf»"),
            QStringLiteral("set filePath to (POSIX file \"%1\")").arg(path),
            QStringLiteral("set f to open for access filePath with write permission"),
            QStringLiteral("write imgData to f"),
            QStringLiteral("close access f"),
            QStringLiteral("return \"ok\""),
            QStringLiteral("on error"),
            QStringLiteral("return \"no image\""),
            QStringLiteral("end try")};
}

// Puts -e before each line, so the ten lines of pasteScript become twenty arguments.
QStringList withDashE(const QStringList& lines) {
    QStringList arguments;
    for (const QString& line : lines) {
        arguments << QStringLiteral("-e") << line;
    }
    return arguments;
}

} // namespace

class TestMacDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pasteRunsTheTwentyArguments_data();
    void pasteRunsTheTwentyArguments();
    void copyRunsTheCopyLine();
    void failingCopyIsReported();
    void captureRunsScreencapture_data();
    void captureRunsScreencapture();
    void quotesInThePathStayInsideTheString();

private:
    QStringList loggedArguments() const;
    // The temporary path the tool was given, checked for its form.
    QString givenPath(const QString& argument, const QString& prefix) const;

    QTemporaryDir tools;
    std::unique_ptr<PathOverride> path;
    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<FakeEditorUi> ui;
    std::unique_ptr<EditorScreenState> state;
};

void TestMacDesktop::initTestCase() {
    for (const char* name : {"osascript", "screencapture"}) {
        const QString file = tools.filePath(QString::fromLatin1(name));
        writeFileBytes(file,
                       readFileBytes(QStringLiteral(MORVALE_SOURCE_DIR
                                                    "/tests/morvale_draw/desktop/mac_tools/") +
                                     QString::fromLatin1(name)));
        QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // The stand-ins need sh, sed and cat besides.
    for (const char* name : {"sh", "sed", "cat"}) {
        QFile::link(QStandardPaths::findExecutable(QString::fromLatin1(name)),
                    tools.filePath(QString::fromLatin1(name)));
    }
    qputenv("FAKE_LOG", QFile::encodeName(tools.filePath(QStringLiteral("log"))));
    qputenv("FAKE_CLIPBOARD", QFile::encodeName(tools.filePath(QStringLiteral("clipboard"))));
    qputenv("FAKE_CAPTURE", QFile::encodeName(tools.filePath(QStringLiteral("capture"))));
    path = std::make_unique<PathOverride>(tools.path());
}

void TestMacDesktop::init() {
    runtime = std::make_unique<PrivateRuntime>();
    ui = std::make_unique<FakeEditorUi>();
    state = std::make_unique<EditorScreenState>();
    state->desktop = makeMacDesktop();
    state->setUi(ui.get());
    state->setUp();
    // Each test starts without a log, clipboard or capture file, so the arguments read back belong
    // to its own call only. Failure is off unless a test turns it on.
    for (const char* name : {"log", "clipboard", "capture"}) {
        QFile::remove(tools.filePath(QString::fromLatin1(name)));
    }
    qunsetenv("FAKE_FAIL");
}

void TestMacDesktop::cleanup() {
    state.reset();
    ui.reset();
    runtime.reset();
}

QStringList TestMacDesktop::loggedArguments() const {
    // The log holds one argument per line. The trailing newline is chopped so that split does not
    // yield an empty last entry.
    QString log = QString::fromUtf8(readFileBytes(tools.filePath(QStringLiteral("log"))));
    log.chop(1);
    return log.split(u'\n');
}

QString TestMacDesktop::givenPath(const QString& argument, const QString& prefix) const {
    // The pattern matches a double-quoted path directly under the runtime's pictures directory,
    // made of the prefix, thirteen digits and .png. An empty string means the argument had no such
    // path.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\"(%1/%2\\d{13}\\.png)\"")
                               .arg(QRegularExpression::escape(runtime->pictures()), prefix))
            .match(argument);
    return match.hasMatch() ? match.captured(1) : QString();
}

void TestMacDesktop::pasteRunsTheTwentyArguments_data() {
    QTest::addColumn<bool>("holdsImage");
    QTest::newRow("picture on the clipboard") << true;
    QTest::newRow("no picture") << false;
}

void TestMacDesktop::pasteRunsTheTwentyArguments() {
    QFETCH(bool, holdsImage);
    // A 50x40 picture centred on this 500x400 canvas starts at (250-25, 200-20) = (225,180).
    state->baseImage = Raster(500, 400, 3);
    const Raster source = noiseRaster(50, 40, 3, 2);
    if (holdsImage) {
        writeFileBytes(tools.filePath(QStringLiteral("clipboard")), pngOf(source));
    }
    QCoro::waitFor(state->pasteFromClipboard());

    const QStringList arguments = loggedArguments();
    QCOMPARE(arguments.size(), 20);
    // Index 5 is the text after the third -e, which is the line that sets filePath.
    const QString given = givenPath(arguments[5], QStringLiteral("morvale_paste_"));
    QVERIFY2(!given.isEmpty(), qPrintable(arguments[5]));
    QCOMPARE(arguments, withDashE(pasteScript(given)));
    // The temporary file the script wrote into is deleted whether or not an image came back.
    QVERIFY(!QFileInfo::exists(given));
    if (holdsImage) {
        QVERIFY(ui->notifications.isEmpty());
        QCOMPARE(state->objects.size(), std::size_t(1));
        QCOMPARE(state->objects.front()->text, QStringLiteral("Pasted Image"));
        QCOMPARE(state->objects.front()->start, QPointF(225, 180));
        QVERIFY(pngShows(readPngWithLibpng(*state->objects.front()->imageBytes), source));
    } else {
        QCOMPARE(ui->notifications, QStringList{QStringLiteral("No image in clipboard")});
        QVERIFY(state->objects.empty());
    }
}

void TestMacDesktop::copyRunsTheCopyLine() {
    state->baseImage = noiseRaster(60, 40, 4, 8);
    state->objects = {std::make_shared<DrawObject>(ObjectType::arrow, QPointF(5, 5),
                                                   QPointF(50, 30), palette::green, 4.0)};
    Raster expected = state->baseImage->detachedCopy();
    rasterizeObjects(expected, state->objects);
    QCoro::waitFor(state->copyToClipboard());

    const QStringList arguments = loggedArguments();
    // The copy is a single -e with a single line that reads the temporary PNG into the clipboard
    // as PNG data.
    QCOMPARE(arguments.size(), 2);
    const QString given = givenPath(arguments[1], QStringLiteral("morvale_clipboard_"));
    QVERIFY2(!given.isEmpty(), qPrintable(arguments[1]));
    QCOMPARE(arguments,
             (QStringList{QStringLiteral("-e"),
                          QStringLiteral("set the clipboard to (read (POSIX file \"%1\") as "
                                         "«class PNGf»)")
                              .arg(given)}));
    QCOMPARE(ui->notifications, QStringList{QStringLiteral("Copied to clipboard")});
    QVERIFY(pngShows(readPngWithLibpng(readFileBytes(tools.filePath(QStringLiteral("clipboard")))),
                     expected));
    QVERIFY(!QFileInfo::exists(given));
}

void TestMacDesktop::failingCopyIsReported() {
    state->baseImage = Raster(10, 10, 3);
    qputenv("FAKE_FAIL", "1");
    QCoro::waitFor(state->copyToClipboard());
    QCOMPARE(ui->notifications,
             QStringList{QStringLiteral("Copy failed: osascript: execution error: Can't make data "
                                        "into type «class PNGf». (-1700)")});
    // The temporary file is removed on failure too.
    QVERIFY(runtime->files(QStringLiteral("morvale_clipboard_")).isEmpty());
}

void TestMacDesktop::captureRunsScreencapture_data() {
    // The three rows cover a PNG, no file at all (as after a cancelled selection) and bytes that
    // do not decode.
    QTest::addColumn<QString>("capture"); // what the tool writes
    QTest::newRow("region selected") << "picture";
    QTest::newRow("cancelled") << "";
    QTest::newRow("not a picture") << "garbage";
}

void TestMacDesktop::captureRunsScreencapture() {
    QFETCH(QString, capture);
    state->baseImage = Raster(1000, 1000, 3);
    // On a 1000x1000 canvas the 2000x500 shot ends up 800x200 and centred, giving (100,400) to
    // (900,600).
    const Raster shot = noiseRaster(2000, 500, 3, 4);
    if (capture == QLatin1String("picture")) {
        writeFileBytes(tools.filePath(QStringLiteral("capture")), pngOf(shot));
    } else if (capture == QLatin1String("garbage")) {
        writeFileBytes(tools.filePath(QStringLiteral("capture")), "no picture at all");
    }
    QCoro::waitFor(state->takeScreenshot());

    const QStringList arguments = loggedArguments();
    QCOMPARE(arguments.size(), 4);
    QCOMPARE(arguments.mid(0, 3),
             (QStringList{QStringLiteral("-i"), QStringLiteral("-t"), QStringLiteral("png")}));
    // screencapture receives the path unquoted, so quotes are added around it to reuse givenPath's
    // pattern.
    QVERIFY(!givenPath(u'"' + arguments[3] + u'"', QStringLiteral("morvale_capture_")).isEmpty());
    // A cancelled or undecodable capture ends quietly, with no notification.
    QVERIFY(ui->notifications.isEmpty());
    if (capture == QLatin1String("picture")) {
        QCOMPARE(state->objects.size(), std::size_t(1));
        QCOMPARE(state->objects.front()->text, QStringLiteral("Screenshot"));
        QCOMPARE(state->objects.front()->start, QPointF(100, 400));
        QCOMPARE(state->objects.front()->end, QPointF(900, 600));
    } else {
        QVERIFY(state->objects.empty());
        QVERIFY(!state->unsavedChanges);
    }
    // The screen's picture never stays on disk, whatever came of it.
    QVERIFY(!QFileInfo::exists(arguments[3]));
    QVERIFY(runtime->files(QStringLiteral("morvale_capture_")).isEmpty());
}

void TestMacDesktop::quotesInThePathStayInsideTheString() {
    // The directory name contains a double quote and AppleScript text. XDG_RUNTIME_DIR is pointed
    // at it so that the temporary paste path, under /morvale-draw/, carries those characters.
    QTemporaryDir odd(QDir::tempPath() + QStringLiteral("/odd\" & do shell script \"x-XXXXXX"));
    // Gives the directory owner-only permissions, as a runtime directory is expected to have.
    QFile::setPermissions(odd.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(odd.path()));
    writeFileBytes(tools.filePath(QStringLiteral("clipboard")), solidPng(QSize(3, 3), Qt::red));
    QCoro::waitFor(state->pasteFromClipboard());
    // value returns an empty string if fewer than six arguments were logged, which then fails the
    // check below.
    const QString line = loggedArguments().value(5);
    QString escaped = odd.path();
    // Each quote must arrive as backslash-quote, so the whole path stays inside one AppleScript
    // string literal.
    escaped.replace(u'"', QStringLiteral("\\\""));
    QVERIFY2(line.startsWith(QStringLiteral("set filePath to (POSIX file \"") + escaped +
                             QStringLiteral("/morvale-draw/morvale_paste_")),
             qPrintable(line));
}

QTEST_MAIN(TestMacDesktop)
#include "test_mac_desktop.moc"
