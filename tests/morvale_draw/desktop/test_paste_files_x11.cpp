// Files copied in a file manager (a text/uri-list on the real X11 clipboard,
// put there by xclip) pasted into the editor.
#include "editor/editor_screen_state.h"
#include "support/desktop_tools.h"
#include "support/fake_editor_ui.h"
#include "support/image_magick.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Writes each path as an encoded file URL ending in CRLF, the way a text/uri-list is laid out, and
// offers the list on the clipboard.
ToolRun putUriList(const QStringList& paths) {
    QByteArray list;
    for (const QString& path : paths) {
        list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    }
    return runTool(QStringLiteral("xclip"),
                   {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                    QStringLiteral("text/uri-list"), QStringLiteral("-i")},
                   list);
}

bool near(Rgba a, Rgba b) {
    // Allows up to 8 per colour channel and ignores alpha, because JPEG and other lossy formats
    // shift the colour slightly.
    return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
}

} // namespace

class TestPasteFilesX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pastesCopiedFiles_data();
    void pastesCopiedFiles();
    void filesThatAreNoPictures();

private:
    QString picture(const QString& name, QSize size, QColor color);

    // Recreated for each test, so the picture files of one test never reach another.
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<FakeEditorUi> ui;
    std::unique_ptr<EditorScreenState> state;
};

void TestPasteFilesX11::initTestCase() {
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty(),
             "xclip is not installed");
}

void TestPasteFilesX11::init() {
    directory = std::make_unique<QTemporaryDir>();
    runtime = std::make_unique<PrivateRuntime>();
    ui = std::make_unique<FakeEditorUi>();
    state = std::make_unique<EditorScreenState>();
    state->setUi(ui.get());
    state->setUp();
}

void TestPasteFilesX11::cleanup() {
    state.reset();
    ui.reset();
    runtime.reset();
    directory.reset();
}

// A picture of one colour, written by ImageMagick in the format its name says.
QString TestPasteFilesX11::picture(const QString& name, QSize size, QColor color) {
    // An empty path signals that ImageMagick failed, and the caller checks for it.
    const QString path = directory->filePath(name);
    const bool made = magickConvert({QStringLiteral("-size"),
                                     QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                     QStringLiteral("xc:") + color.name(), path});
    return made ? path : QString();
}

void TestPasteFilesX11::pastesCopiedFiles_data() {
    QTest::addColumn<bool>("emptyEditor");
    QTest::addColumn<QStringList>("names");
    // The rows mix formats so that each one named is decoded on paste.
    QTest::newRow("one jpeg onto a document") << false << QStringList{"photo.jpg"};
    QTest::newRow("three files onto a document")
        << false << QStringList{"a.png", "b.gif", "c.webp"};
    QTest::newRow("one file into an empty editor") << true << QStringList{"photo.jpg"};
    QTest::newRow("two files into an empty editor") << true << QStringList{"a.png", "b.bmp"};
}

void TestPasteFilesX11::pastesCopiedFiles() {
    QFETCH(bool, emptyEditor);
    QFETCH(QStringList, names);
    if (!emptyEditor) {
        state->baseImage = noiseRaster(1000, 800, 3, 3);
        QCoro::waitFor(state->rebuildDisplay());
        state->tool = Tool::arrow;
    }
    QStringList paths;
    for (const QString& name : names) {
        paths << picture(name, QSize(200, 100), QColor(30, 200, 40));
        QVERIFY(!paths.back().isEmpty());
    }
    QCOMPARE(putUriList(paths).exitCode, 0);

    QCoro::waitFor(state->pasteFromClipboard());

    QVERIFY2(ui->notifications.isEmpty(), qPrintable(ui->notifications.join(u'|')));
    QVERIFY(runtime->files(QStringLiteral("morvale_paste_")).isEmpty());
    // In an empty editor the first file becomes the document, so one file gives no objects and two
    // files give one.
    const std::size_t objectCount = emptyEditor ? names.size() - 1 : names.size();
    QCOMPARE(state->objects.size(), objectCount);
    if (emptyEditor) {
        QCOMPARE(state->baseImage->width(), 200);
        QVERIFY(!state->filePath);
        // Loading the first file is not an undo step. Only the objects added after it form one.
        QCOMPARE(state->undoStack.size(), std::size_t(objectCount > 0 ? 1 : 0));
        // The document's pixels come from the first file's single colour.
        QVERIFY(near(state->baseImage->pixel(50, 50), Rgba{30, 200, 40, 255}));
    } else {
        QCOMPARE(state->undoStack.size(), std::size_t(1));
    }
    if (objectCount == 0) {
        return;
    }
    // Centred (never enlarged), each further one a little lower and to the right.
    const double step = emptyEditor ? 3.0 : 24.0;
    const QSizeF canvas(state->baseImage->width(), state->baseImage->height());
    for (std::size_t i = 0; i < objectCount; ++i) {
        const DrawObjectPtr object = state->objects[i];
        QCOMPARE(object->type, ObjectType::image);
        QCOMPARE(object->text, QStringLiteral("Pasted Image"));
        const QSizeF size(object->end.x() - object->start.x(), object->end.y() - object->start.y());
        // Never larger than the 200-pixel source.
        QVERIFY(size.width() > 0 && size.width() <= 200);
        const QPointF centre = (object->start + object->end) / 2;
        const double shift = step * static_cast<double>(i);
        QCOMPARE(centre, QPointF(canvas.width() / 2 + shift, canvas.height() / 2 + shift));
        QVERIFY(!object->uiImage.isNull());
    }
    // The last pasted file ends up selected.
    QCOMPARE(state->selectedId, state->objects.back()->id);
    QCOMPARE(state->tool, Tool::select);
    QVERIFY(state->unsavedChanges);

    // One paste, one step back.
    QCoro::waitFor(state->undo());
    QVERIFY(state->objects.empty());
}

void TestPasteFilesX11::filesThatAreNoPictures() {
    state->baseImage = noiseRaster(300, 200, 3, 3);
    QCoro::waitFor(state->rebuildDisplay());
    state->unsavedChanges = false;
    const QString notes = directory->filePath(QStringLiteral("notes.txt"));
    // A file URL that does not name a picture counts as no image at all, not as a failure.
    writeFileBytes(notes, "words");
    QCOMPARE(putUriList({notes}).exitCode, 0);
    QCoro::waitFor(state->pasteFromClipboard());
    QCOMPARE(ui->notifications, QStringList{QStringLiteral("No image in clipboard")});

    // Named as a picture but gone: the reason is shown.
    ui->notifications.clear();
    // A picture name that does not exist produces a failure carrying a reason rather than "No
    // image".
    QCOMPARE(putUriList({directory->filePath(QStringLiteral("gone.png"))}).exitCode, 0);
    QCoro::waitFor(state->pasteFromClipboard());
    QCOMPARE(ui->notifications.size(), 1);
    QVERIFY2(ui->notifications.front().startsWith(QStringLiteral("Paste failed: ")),
             qPrintable(ui->notifications.front()));
    // Neither attempt adds objects or undo steps, and neither marks the document unsaved.
    QVERIFY(state->objects.empty());
    QVERIFY(state->undoStack.empty());
    QVERIFY(!state->unsavedChanges);
}

QTEST_MAIN(TestPasteFilesX11)
#include "test_paste_files_x11.moc"
