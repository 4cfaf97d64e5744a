// Copy and paste through the real X11 clipboard: xclip children of the editor
// on one side, xclip run by the test (or the real editor program) on the other.
#include "chrome/editor_screen.h"
#include "core/palette.h"
#include "editor/document_files.h"
#include "editor/user_options.h"
#include "render/rasterize.h"
#include "support/desktop_tools.h"
#include "support/fake_editor_ui.h"
#include "support/raster_fixtures.h"

#include <QBuffer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The same name serves three purposes: initTestCase checks that the tool can be found, runTool
// starts it, and childrenNamed counts how many of its processes are still running.
const QString xclip = QStringLiteral("xclip");

// Offers data on the CLIPBOARD selection under the given target type, with -i reading it from the
// bytes handed to runTool. xclip keeps serving the selection after the call returns, so the test
// plays the part of another application that owns the clipboard.
ToolRun putOnClipboard(const QByteArray& data, const QString& type) {
    return runTool(xclip,
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                    type, QStringLiteral("-i")},
                   data);
}

// Asks whoever owns CLIPBOARD for the given target. Asking for TARGETS returns the offered types
// one per line. The tests take exit code 0 to mean that the type was served.
ToolRun readClipboard(const QString& type) {
    return runTool(xclip, {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                           QStringLiteral("-o"), QStringLiteral("-t"), type});
}

// Gives a picture in a type other than PNG, so a paste has to decode it and re-encode it itself.
// Writing into a QBuffer keeps the encoded bytes in memory.
QByteArray bmpOf(const Raster& raster) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    raster.image().convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
    return bytes;
}

// A line, a rectangle and a picture over the background.
ObjectList markUp() {
    // There are three objects in canvas coordinates, which the size check of 3 in the copy test
    // counts on. The image object carries its own 4x4 PNG bytes and the same "Pasted Image" text
    // that a paste gives.
    return {std::make_shared<DrawObject>(ObjectType::line, QPointF(2, 40), QPointF(100, 45),
                                         palette::red, 5.0),
            std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(10, 10), QPointF(60, 50),
                                         palette::yellow, 3.0),
            std::make_shared<DrawObject>(ObjectType::image, QPointF(70, 5), QPointF(90, 25),
                                         palette::transparent, 3.0, QStringLiteral("Pasted Image"),
                                         solidPng(QSize(4, 4), Qt::blue))};
}

} // namespace

// init builds a fresh runtime, fake UI and editor state for each test function. A copy test that
// hands state to xclip can therefore not leak into the next one, apart from what xclip still owns
// on the clipboard.
class TestClipboardX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyIsReadFromOutsideAndOutlivesTheEditor_data();
    void copyIsReadFromOutsideAndOutlivesTheEditor();
    void copyFromTheEditorProgramSurvivesItsExit();
    void pastePlacesThePicture_data();
    void pastePlacesThePicture();
    void pasteTakesOtherImageTypes();
    void textIsNoImage();
    void missingXclipIsNamed_data();
    void missingXclipIsNamed();
    void closingDuringTheWaitChangesNothing_data();
    void closingDuringTheWaitChangesNothing();
    void shortcutsOfTheEditorWindow();
    void everySaveIsCopiedWhenAsked_data();
    void everySaveIsCopiedWhenAsked();
    void aCopiedCaptureIsNoLongerUnsaved();

private:
    // Gives the editor a noise canvas and waits until the display is rebuilt from it. Paste
    // placement is checked against the canvas size, so it must be in place first.
    void useCanvas(QSize size);

    // Queried through files(prefix) and pictures() to prove that no temporary files are left
    // behind.
    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<FakeEditorUi> ui;
    std::unique_ptr<EditorScreenState> state;
};

void TestClipboardX11::initTestCase() {
    // Without WAYLAND_DISPLAY the run is left to the X11 display, which the xclip helpers and the
    // editor both talk to.
    qunsetenv("WAYLAND_DISPLAY");
    // Stops the whole run at once when xclip is missing, rather than letting each test fail on its
    // own.
    QVERIFY2(!QStandardPaths::findExecutable(xclip).isEmpty(), "xclip is not installed");
}

void TestClipboardX11::init() {
    runtime = std::make_unique<PrivateRuntime>();
    ui = std::make_unique<FakeEditorUi>();
    state = std::make_unique<EditorScreenState>();
    // state keeps the raw pointer to ui, so ui must outlive state.
    state->setUi(ui.get());
    state->setUp();
}

void TestClipboardX11::cleanup() {
    // Teardown is the reverse of creation: state goes first, while the ui it points to still
    // exists.
    state.reset();
    ui.reset();
    runtime.reset();
}

void TestClipboardX11::useCanvas(QSize size) {
    state->baseImage = noiseRaster(size.width(), size.height(), 3, 7);
    QCoro::waitFor(state->rebuildDisplay());
}

// Both a 3-channel and a 4-channel canvas are tried. The PNG read back must keep the channel
// count, so alpha is neither added nor dropped.
void TestClipboardX11::copyIsReadFromOutsideAndOutlivesTheEditor_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("withObjects");
    QTest::newRow("rgb marked up") << 3 << true;
    QTest::newRow("rgba plain") << 4 << false;
}

void TestClipboardX11::copyIsReadFromOutsideAndOutlivesTheEditor() {
    QFETCH(int, channels);
    QFETCH(bool, withObjects);
    state->baseImage = noiseRaster(120, 80, channels, 3);
    if (withObjects) {
        state->objects = markUp();
    }
    // Set before copying to show that a copy leaves an ordinary document's unsaved flag alone.
    // Compare aCopiedCaptureIsNoLongerUnsaved.
    state->unsavedChanges = true;
    // The expected picture has the objects painted onto a copy of the base. The clipboard must
    // hold this flattened image, while the editor keeps the objects editable, as the size check
    // below shows.
    Raster expected = state->baseImage->detachedCopy();
    rasterizeObjects(expected, state->objects);

    QCoro::waitFor(state->copyToClipboard());

    QCOMPARE(ui->notifications, QStringList{QStringLiteral("Copied to clipboard")});
    QCOMPARE(state->objects.size(), std::size_t(withObjects ? 3 : 0));
    QVERIFY(state->unsavedChanges);
    QVERIFY(state->undoStack.empty());
    // Any temporary PNG the copy wrote under the morvale_clipboard_ prefix must be gone once it
    // has finished.
    QVERIFY(runtime->files(QStringLiteral("morvale_clipboard_")).isEmpty());

    const ToolRun targets = readClipboard(QStringLiteral("TARGETS"));
    // The output is passed as the failure message so that the offered targets appear in the log.
    QVERIFY2(targets.output.split('\n').contains("image/png"), targets.output.constData());
    const ToolRun copied = readClipboard(QStringLiteral("image/png"));
    QCOMPARE(copied.exitCode, 0);
    const PngPicture picture = readPngWithLibpng(copied.output);
    QCOMPARE(picture.channels, channels);
    QVERIFY(pngShows(picture, expected));

    // Destroying the editor state and UI must not take the clipboard with them. The xclip child
    // keeps the selection, and the bytes read afterwards must be identical.
    state.reset();
    ui.reset();
    QCOMPARE(readClipboard(QStringLiteral("image/png")).output, copied.output);
}

void TestClipboardX11::copyFromTheEditorProgramSurvivesItsExit() {
    QTemporaryDir dir;
    const Raster picture = noiseRaster(64, 48, 3, 11);
    const QString file = dir.filePath(QStringLiteral("opened.png"));
    writeFileBytes(file, pngOf(picture));
    // Puts stale text on the clipboard first, so that the poll below for image/png can only
    // succeed after the program's own copy.
    putOnClipboard("stale", QStringLiteral("UTF8_STRING"));

    QProcess native;
    native.setProcessChannelMode(QProcess::ForwardedChannels);
    native.start(QStringLiteral(MORVALE_BIN_DIR "/morvale_native"), {file});
    QVERIFY(native.waitForStarted());
    // xdotool waits with --sync until a visible window whose title matches the regular expression
    // exists. Only the first line of its output is kept, in case several windows match.
    const QString window =
        QString::fromUtf8(runTool(QStringLiteral("xdotool"),
                                  {QStringLiteral("search"), QStringLiteral("--sync"),
                                   QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                   // The title names the opened file.
                                   QStringLiteral("^opened\\.png .+ morvale-draw$")})
                              .output)
            .section(u'\n', 0, 0);
    QVERIFY(!window.isEmpty());
    // A fixed pause. The ctrl+c sent too early would reach a window that has not loaded the
    // picture yet.
    QTest::qWait(800); // the picture opens once the event loop runs
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("ctrl+c")});
    // Polls for up to 10 s, because the copy happens asynchronously inside the other process.
    QTRY_VERIFY_WITH_TIMEOUT(readClipboard(QStringLiteral("image/png")).exitCode == 0, 10000);

    // After the program has been asked to terminate and has exited, its xclip child must still
    // serve the same picture.
    native.terminate();
    QVERIFY(native.waitForFinished(10000));
    const ToolRun after = readClipboard(QStringLiteral("image/png"));
    QCOMPARE(after.exitCode, 0);
    QVERIFY(pngShows(readPngWithLibpng(after.output), picture));
}

void TestClipboardX11::pastePlacesThePicture_data() {
    // The expected boxes follow from the rows. A 4000x1000 picture on a 1000x1000 canvas ends up
    // 800x200, centred at (500,500), giving (100,400) to (900,600). A 100x50 picture keeps its
    // size and spans (450,475) to (550,525).
    QTest::addColumn<QSize>("canvas"); // empty for an empty editor
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::newRow("into an empty editor") << QSize() << QSize(800, 600) << QPointF() << QPointF();
    QTest::newRow("wide picture shrinks")
        << QSize(1000, 1000) << QSize(4000, 1000) << QPointF(100, 400) << QPointF(900, 600);
    QTest::newRow("small picture keeps its size")
        << QSize(1000, 1000) << QSize(100, 50) << QPointF(450, 475) << QPointF(550, 525);
}

void TestClipboardX11::pastePlacesThePicture() {
    QFETCH(QSize, canvas);
    QFETCH(QSize, picture);
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    if (canvas.isValid()) {
        useCanvas(canvas);
        // Starts from a tool other than select, so the switch that a paste makes can be seen.
        state->tool = Tool::arrow;
    }
    const Raster source = noiseRaster(picture.width(), picture.height(), 4, 5);
    QCOMPARE(putOnClipboard(pngOf(source), QStringLiteral("image/png")).exitCode, 0);

    QCoro::waitFor(state->pasteFromClipboard());

    QVERIFY2(ui->notifications.isEmpty(), qPrintable(ui->notifications.join(u'|')));
    QVERIFY(runtime->files(QStringLiteral("morvale_paste_")).isEmpty());
    // With no canvas, the pasted picture becomes the document itself. It is not an object, has no
    // undo step, is not marked unsaved, has no file path, and only asks for a fit to the view.
    if (!canvas.isValid()) {
        QVERIFY(state->baseImage);
        QVERIFY(samePixels(*state->baseImage, source));
        QVERIFY(state->objects.empty());
        QVERIFY(state->undoStack.empty() && state->redoStack.empty());
        QVERIFY(!state->unsavedChanges);
        QVERIFY(!state->filePath);
        QVERIFY(state->pendingFit);
        QCOMPARE(state->displayImage.size(), picture);
        return;
    }
    QCOMPARE(state->objects.size(), std::size_t(1));
    const DrawObjectPtr object = state->objects.front();
    QCOMPARE(object->type, ObjectType::image);
    QCOMPARE(object->text, QStringLiteral("Pasted Image"));
    QCOMPARE(object->color, palette::transparent);
    QCOMPARE(object->size, 3.0);
    QCOMPARE(object->start, start);
    QCOMPARE(object->end, end);
    // The new object is selected and the tool changes to select, so that it can be moved straight
    // away.
    QCOMPARE(state->selectedId, object->id);
    QCOMPARE(state->tool, Tool::select);
    QVERIFY(state->unsavedChanges);
    // uiImage keeps the picture's full pixel size even though the object's box was shrunk.
    QCOMPARE(object->uiImage.size(), picture);
    QVERIFY(pngShows(readPngWithLibpng(*object->imageBytes), source));
    QCOMPARE(state->undoStack.size(), std::size_t(1));

    // The paste is a single undo step, and undoing it removes the object.
    QCoro::waitFor(state->undo());
    QVERIFY(state->objects.empty());
}

void TestClipboardX11::pasteTakesOtherImageTypes() {
    useCanvas(QSize(300, 200));
    const Raster source = noiseRaster(30, 20, 3, 9);
    QCOMPARE(putOnClipboard(bmpOf(source), QStringLiteral("image/bmp")).exitCode, 0);
    QCoro::waitFor(state->pasteFromClipboard());
    QCOMPARE(state->objects.size(), std::size_t(1));
    // Encoded again as PNG by the editor.
    QVERIFY(pngShows(readPngWithLibpng(*state->objects.front()->imageBytes), source));
    // A 30x20 picture centred on a 300x200 canvas starts at (150-15, 100-10) = (135,90).
    QCOMPARE(state->objects.front()->start, QPointF(135, 90));
}

void TestClipboardX11::textIsNoImage() {
    useCanvas(QSize(300, 200));
    // Cleared first, so the check below proves that a failed paste does not mark the document
    // changed.
    state->unsavedChanges = false;
    QCOMPARE(putOnClipboard("just words", QStringLiteral("UTF8_STRING")).exitCode, 0);
    QCoro::waitFor(state->pasteFromClipboard());
    QCOMPARE(ui->notifications, QStringList{QStringLiteral("No image in clipboard")});
    QVERIFY(state->objects.empty());
    QVERIFY(state->undoStack.empty());
    QVERIFY(!state->unsavedChanges);
    QVERIFY(runtime->files(QStringLiteral("morvale_paste_")).isEmpty());
}

void TestClipboardX11::missingXclipIsNamed_data() {
    QTest::addColumn<bool>("copy");
    QTest::newRow("copy") << true;
    QTest::newRow("paste") << false;
}

void TestClipboardX11::missingXclipIsNamed() {
    QFETCH(bool, copy);
    useCanvas(QSize(40, 30));
    {
        // The override lasts only for this block, so xclip cannot be found while the copy or paste
        // runs. Leaving the block restores the normal lookup.
        const PathOverride nothing;
        QCoro::waitFor(copy ? state->copyToClipboard() : state->pasteFromClipboard());
    }
    // The message names both the operation and the package to install.
    QCOMPARE(
        ui->notifications,
        QStringList{(copy ? QStringLiteral("Copy failed: ") : QStringLiteral("Paste failed: ")) +
                    QStringLiteral("xclip is not installed (apt install xclip)")});
    // Nothing may have been written to the pictures directory along the way.
    QVERIFY(QDir(runtime->pictures()).isEmpty());
    QVERIFY(state->objects.empty());
}

void TestClipboardX11::closingDuringTheWaitChangesNothing_data() {
    QTest::addColumn<bool>("copy");
    QTest::newRow("copy") << true;
    QTest::newRow("paste") << false;
}

void TestClipboardX11::closingDuringTheWaitChangesNothing() {
    QFETCH(bool, copy);
    useCanvas(QSize(40, 30));
    putOnClipboard(pngOf(noiseRaster(10, 10, 3, 1)), QStringLiteral("image/png"));
    // The operation runs up to its first wait: the copy's worker, or xclip.
    QCoro::Task<> task = copy ? state->copyToClipboard() : state->pasteFromClipboard();
    state.reset();
    // Finishing the task after its state is gone must neither notify nor add anything.
    QCoro::waitFor(std::move(task));
    // Gives xclip time to exit before its processes are counted.
    QTest::qWait(100);
    QVERIFY(ui->notifications.isEmpty());
    QCOMPARE(childrenNamed(xclip), 0);
    QVERIFY(QDir(runtime->pictures()).isEmpty());
}

void TestClipboardX11::shortcutsOfTheEditorWindow() {
    // The real window is used here, so the keyboard shortcuts are wired up as in the program and
    // not called directly.
    EditorScreen screen;
    screen.resize(900, 600);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    screen.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&screen));
    EditorScreenState& editor = screen.state();
    const Raster source = noiseRaster(80, 60, 3, 21);
    putOnClipboard(pngOf(source), QStringLiteral("image/png"));

    // Real key presses from the X server, to whatever has the focus.
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+v")});
    // The editor is empty, so the pasted picture becomes the base image. QTRY_VERIFY waits because
    // the paste is asynchronous.
    QTRY_VERIFY(editor.baseImage.has_value());
    QVERIFY(samePixels(*editor.baseImage, source));

    // Objects are set directly, and the copy made by ctrl+c must show them flattened over the
    // pasted picture.
    editor.objects = markUp();
    Raster expected = source.detachedCopy();
    rasterizeObjects(expected, editor.objects);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+c")});
    QTRY_COMPARE(screen.currentNotification(), QStringLiteral("Copied to clipboard"));
    QVERIFY(
        pngShows(readPngWithLibpng(readClipboard(QStringLiteral("image/png")).output), expected));
}

// "Copy every save" puts what Save and Save As wrote on the clipboard too.
void TestClipboardX11::everySaveIsCopiedWhenAsked_data() {
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("save") << false;
    QTest::newRow("save as") << true;
}

void TestClipboardX11::everySaveIsCopiedWhenAsked() {
    QFETCH(bool, saveAs);
    QTemporaryDir directory;
    UserOptions options;
    options.copySaves = true;
    // The option is stored as a setting, so the save path reads it just as the program would.
    options.store();
    state->baseImage = noiseRaster(40, 30, 3, 9);
    state->objects = markUp();
    state->unsavedChanges = true;
    Raster expected = state->baseImage->detachedCopy();
    rasterizeObjects(expected, state->objects);
    const QString path = directory.filePath(QStringLiteral("copied.png"));
    // The fake dialog answers with this path. Plain Save also needs it, because the document has
    // no file yet.
    ui->savePathAnswers.push_back(path);
    if (saveAs) {
        QVERIFY(QCoro::waitFor(state->documentFiles().saveAs()));
    } else {
        QCoro::waitFor(state->saveFile());
    }
    // Storing default options puts the setting back, so that later tests do not copy on save.
    UserOptions().store();

    // Saving comes first and the copy follows it. Both the file and the clipboard must hold the
    // flattened picture.
    QCOMPARE(ui->notifications, (QStringList{QStringLiteral("Saved to ") + path,
                                             QStringLiteral("Copied to clipboard")}));
    const ToolRun copied = readClipboard(QStringLiteral("image/png"));
    QCOMPARE(copied.exitCode, 0);
    QVERIFY(pngShows(readPngWithLibpng(copied.output), expected));
    QVERIFY(pngShows(readPngWithLibpng(readFileBytes(path)), expected));
}

// A capture that never had a file is unsaved work until it is kept
// somewhere: a finished copy is such a place.
void TestClipboardX11::aCopiedCaptureIsNoLongerUnsaved() {
    // A picture brought in as a "Screenshot" capture has no unsaved edits, yet it still counts as
    // unsaved work until it is kept somewhere.
    QCoro::waitFor(
        state->bringInPicture(noiseRaster(20, 10, 3, 4), QStringLiteral("Screenshot"), true));
    QVERIFY(!state->unsavedChanges);
    QVERIFY(state->hasUnsavedWork());
    QCoro::waitFor(state->copyToClipboard());
    QCOMPARE(ui->notifications, QStringList{QStringLiteral("Copied to clipboard")});
    QVERIFY(!state->hasUnsavedWork());
    // An edit after it is unsaved as any edit is.
    state->pushUndo();
    state->unsavedChanges = true;
    QVERIFY(state->hasUnsavedWork());
}

QTEST_MAIN(TestClipboardX11)
#include "test_clipboard_x11.moc"
