/*
 * Tests opening, saving, clearing and closing documents in EditorScreenState, driven through a
 * FakeEditorUi. The fake's queued answer lists (confirmAnswers, openPathAnswers, savePathAnswers,
 * choiceAnswers) answer each question the state asks. Its recorded questions, notifications and
 * dialog arguments are what the tests compare. init gives every test function a fresh temporary
 * folder, UI and state, and cleanup destroys the state before the folder. Pictures are PNGs
 * written by libpng with a known pixel pattern, so saved files can be checked row by row.
 * Coroutines are awaited with QCoro::waitFor, and some tests make writes fail through a file-size
 * limit or point saves at pipes, sockets, devices, folders and links.
 */
#include "core/editor_error.h"
#include "core/palette.h"
#include "editor/document_files.h"
#include "editor/draw_control.h"
#include "editor/editor_screen_state.h"
#include "render/rasterize.h"
#include "support/fake_editor_ui.h"
#include "support/image_magick.h"
#include "support/png_reader.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <png.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A small screenshot-like PNG written by libpng: RGB or RGBA.
QByteArray screenshotPng(int channels) {
    // Builds a 64 x 48 picture in which red grows by 4 per column, green by 5 per row and blue is
    // always 90. Pixel (10, 10) is therefore (40, 50, 90), and the largest values, 252 and 235,
    // stay below 256.
    PngRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.colorType = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < recipe.width; ++x) {
            // Each pixel appends its bytes in R, G, B order, so a row holds width times channels
            // bytes.
            row.insert(row.end(), {std::uint8_t(x * 4), std::uint8_t(y * 5), 90});
            if (channels == 4) {
                // In the four-channel picture the left half (x below 32) is opaque and the right
                // half has alpha 128.
                row.push_back(std::uint8_t(x < 32 ? 255 : 128));
            }
        }
        recipe.rows.push_back(row);
    }
    return writePngWithLibpng(recipe);
}

// Encodes a 2 x 2 opaque blue image as PNG bytes through Qt; it serves as the payload of an image
// object, whose blue of 255 the save test looks for.
QByteArray smallPicture() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open for writing before QImage::save, which appends the encoded bytes to
    // `bytes`.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// QCoro::waitFor does not hand exceptions on; this awaits inside a
// coroutine that catches them.
template <typename T> QCoro::Task<bool> failsWithEditorError(QCoro::Task<T> task) {
    try {
        co_await task;
    } catch (const EditorError&) {
        co_return true;
    }
    co_return false;
}

// Writes beyond `bytes` fail with EFBIG while it lives, even for root.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first because going past the soft limit otherwise ends the process; with
    // it ignored, the write returns EFBIG instead. Only the soft limit changes, and the hard limit
    // is copied from the saved values.
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back both limits read at construction; SIGXFSZ stays ignored afterwards.
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    // Soft and hard file-size limits as they were before this object existed.
    rlimit saved_{};
};

} // namespace

// Each slot with a _data partner runs once per row added there, and reads that row's columns with
// QFETCH.
class TestDocuments : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void openReplacesTheDocument_data();
    void openReplacesTheDocument();
    void openFailuresKeepTheDocument_data();
    void openFailuresKeepTheDocument();
    void openPathReportsReadErrorsToItsCaller();
    void openAsksBeforeThrowingWorkAway_data();
    void openAsksBeforeThrowingWorkAway();
    void saveBurnsObjectsInAndKeepsThem_data();
    void saveBurnsObjectsInAndKeepsThem();
    void saveDialogNameGetsPngSuffix_data();
    void saveDialogNameGetsPngSuffix();
    void secondSaveNeedsNoDialog();
    void cancelledOrEmptySaveDoesNothing();
    void failedWriteKeepsTheOldFile();
    void failedFirstSaveKeepsNoPath_data();
    void failedFirstSaveKeepsNoPath();
    void saveToWithoutPictureFails();
    void newCanvas_data();
    void newCanvas();
    void scratchIsReleasedForASmallerDocument_data();
    void scratchIsReleasedForASmallerDocument();
    void secondOpenWins();
    void editsMadeWhileLoadingWin_data();
    void editsMadeWhileLoadingWin();
    void saveRefusesWhatIsNoRegularFile_data();
    void saveRefusesWhatIsNoRegularFile();
    void saveThroughALinkWritesItsTarget();
    void saveDialogsStartWhereThePictureIs();
    void untitledPictureIsUnsavedWork_data();
    void untitledPictureIsUnsavedWork();
    void closeQuestionOffersSave_data();
    void closeQuestionOffersSave();

private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    void openScreenshot(int channels);

    // Held through unique_ptr so each test function gets a new temporary folder that is deleted in
    // cleanup.
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<EditorScreenState> state;
    // Kept by value and reassigned in init, so the address handed to setUi stays the same for
    // every test.
    FakeEditorUi ui;
};

// The UI is reset before the new state is built, and setUi comes before setUp, so the state is
// linked to an empty fake from its first step.
void TestDocuments::init() {
    directory = std::make_unique<QTemporaryDir>();
    ui = FakeEditorUi();
    state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    state->setUp();
}

// The reverse of init's order: the state goes before the folder its file paths point into.
void TestDocuments::cleanup() {
    state.reset();
    directory.reset();
}

// Returns the full path inside this test's temporary folder.
QString TestDocuments::writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = directory->filePath(name);
    writeFileBytes(path, bytes);
    return path;
}

// The channel count is in the name, so shot-3.png and shot-4.png can exist side by side. A failing
// QVERIFY here returns only from this helper, and the calling test keeps running.
void TestDocuments::openScreenshot(int channels) {
    const QString path =
        writeFile(QStringLiteral("shot-%1.png").arg(channels), screenshotPng(channels));
    QVERIFY(QCoro::waitFor(state->openPath(path)));
}

void TestDocuments::openReplacesTheDocument_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("rgb") << 3;
    QTest::newRow("rgba") << 4;
}

// Starts from a document with a line, a selection, undo and redo steps, unsaved changes and the
// arrow tool. An Open through the dialog must reset all of it except the tool.
void TestDocuments::openReplacesTheDocument() {
    QFETCH(int, channels);
    // Always three channels, so the rgba row also checks that Open can change the channel count.
    openScreenshot(3);
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 0),
                                                          QPointF(5, 5), palette::red, 3.0));
    state->selectedId = state->objects.back()->id;
    state->pushUndo();
    state->redoStack.push_back(state->captureState());
    state->unsavedChanges = true;
    state->pendingFit = false;
    state->tool = Tool::arrow;

    const QByteArray file = screenshotPng(channels);
    const QString path = writeFile(QStringLiteral("other.png"), file);
    // Queued first because unsavedChanges is true, so Open asks before its file dialog.
    ui.confirmAnswers.push_back(true); // discard the unsaved line
    ui.openPathAnswers.push_back(path);
    QCoro::waitFor(state->openFile());

    QCOMPARE(ui.lastOpenExtensions, openableExtensions());
    QCOMPARE(state->filePath, path);
    QVERIFY(samePngRows(readPngWithLibpng(file), *state->baseImage));
    QVERIFY(state->objects.empty());
    QVERIFY(!state->selectedId);
    QVERIFY(state->undoStack.empty() && state->redoStack.empty());
    QVERIFY(!state->unsavedChanges);
    QVERIFY(state->pendingFit);
    QCOMPARE(state->tool, Tool::arrow);
    QCOMPARE(state->displayImage.size(), QSize(64, 48));
    // (10 * 4, 10 * 5, 90). For the rgba row x = 10 is in the opaque half, so alpha 255 matches
    // qRgb's in both rows.
    QCOMPARE(state->displayImage.pixel(10, 10), qRgb(40, 50, 90));
    QVERIFY(ui.notifications.isEmpty());
}

// Four ways an Open can fail: text under a .png name, a truncated PNG, a path that does not exist,
// and a folder. `message` is only the beginning of the expected notification.
void TestDocuments::openFailuresKeepTheDocument_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message"); // the start of the notification
    QTest::newRow("text named png") << QStringLiteral("notes.png")
                                    << QStringLiteral("Failed to decode picture: unknown format");
    QTest::newRow("broken png") << QStringLiteral("broken.png")
                                << QStringLiteral("Failed to decode PNG");
    QTest::newRow("missing file") << QStringLiteral("missing.png")
                                  << QStringLiteral("Open failed: ");
    QTest::newRow("a directory") << QStringLiteral("folder.png") << QStringLiteral("Open failed: ");
}

void TestDocuments::openFailuresKeepTheDocument() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    // All fixtures are made in every row; `name` picks which one the dialog returns.
    writeFile(QStringLiteral("notes.png"), "plain text");
    // Only the first 120 bytes of a valid PNG, so decoding starts and then fails.
    writeFile(QStringLiteral("broken.png"), screenshotPng(3).left(120));
    QDir(directory->path()).mkdir(QStringLiteral("folder.png"));
    openScreenshot(4);
    const QString openedPath = *state->filePath;
    state->unsavedChanges = true;
    state->pendingFit = false;
    // The cache key identifies the image object itself, so an equal but reloaded picture would not
    // pass the later comparison.
    const qint64 pictureKey = state->baseImage->image().cacheKey();

    // unsavedChanges stays true, so both this Open and the cancelled one below ask to discard
    // before their file dialogs; each consumes one answer.
    ui.confirmAnswers = {true, true};
    ui.openPathAnswers.push_back(directory->filePath(name));
    QCoro::waitFor(state->openFile());

    QCOMPARE(ui.notifications.size(), 1);
    QVERIFY2(ui.notifications.front().startsWith(message), qPrintable(ui.notifications.front()));
    // "Open failed: " must be followed by a reason, while the decode messages may stand alone. For
    // example, a bare "Open failed: " of 13 characters would fail this check.
    QVERIFY(ui.notifications.front().size() > message.size() || message.startsWith("Failed"));
    QCOMPARE(state->filePath, openedPath);
    QCOMPARE(state->baseImage->image().cacheKey(), pictureKey);
    QVERIFY(state->unsavedChanges);
    QVERIFY(!state->pendingFit);

    // A nullopt answer means the file dialog was cancelled, and the notification count must stay
    // at one.
    ui.openPathAnswers.push_back(std::nullopt); // cancelled: silent
    QCoro::waitFor(state->openFile());
    QCOMPARE(ui.notifications.size(), 1);
}

// An empty answer queues nothing, which the fake treats as the question being dismissed.
void TestDocuments::openAsksBeforeThrowingWorkAway_data() {
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<std::optional<bool>>("answer"); // none: the card dismissed
    QTest::addColumn<bool>("opens");
    QTest::newRow("saved: no question") << false << std::optional<bool>() << true;
    QTest::newRow("unsaved, Discard") << true << std::optional<bool>(true) << true;
    QTest::newRow("unsaved, Cancel") << true << std::optional<bool>(false) << false;
    QTest::newRow("unsaved, dismissed") << true << std::optional<bool>() << false;
}

void TestDocuments::openAsksBeforeThrowingWorkAway() {
    QFETCH(bool, unsaved);
    QFETCH(std::optional<bool>, answer);
    QFETCH(bool, opens);
    openScreenshot(3);
    const QString firstPath = *state->filePath;
    state->pushUndo();
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 0),
                                                          QPointF(5, 5), palette::red, 3.0));
    // Set apart from the pushed line, so in the "saved" row a line exists but no question is
    // asked.
    state->unsavedChanges = unsaved;
    if (answer) {
        ui.confirmAnswers.push_back(*answer);
    }
    const QString other = writeFile(QStringLiteral("other.png"), screenshotPng(4));
    ui.openPathAnswers.push_back(other);

    QCoro::waitFor(state->openFile());
    if (unsaved) {
        // Asked before the file dialog, with the question closing asks.
        QVERIFY(!ui.questions.isEmpty());
        QCOMPARE(ui.questions.front(), QStringLiteral("Discard unsaved changes?"));
    }
    // The fake logs the file dialog as the question "open". Unsaved with Discard gives 2, unsaved
    // with Cancel or dismissed gives 1, and saved gives 1.
    QCOMPARE(ui.questions.size(), (unsaved ? 1 : 0) + (opens ? 1 : 0));
    QCOMPARE(ui.questions.contains(QStringLiteral("open")), opens);
    if (opens) {
        QCOMPARE(state->filePath, other);
        QVERIFY(state->objects.empty() && state->undoStack.empty());
    } else {
        // Everything kept: the picture, the line and the step to undo it.
        QCOMPARE(state->filePath, firstPath);
        QCOMPARE(state->objects.size(), std::size_t(1));
        QCOMPARE(state->undoStack.size(), std::size_t(1));
        QVERIFY(state->unsavedChanges);
        // Undo still removes the line, which shows the kept step is the real one and not just a
        // count.
        QCoro::waitFor(state->undo());
        QVERIFY(state->objects.empty());
    }
}

// Opening a path that does not exist throws EditorError to the caller, while undecodable content
// makes openPath return false. Both leave the document without a picture.
void TestDocuments::openPathReportsReadErrorsToItsCaller() {
    QVERIFY(QCoro::waitFor(
        failsWithEditorError(state->openPath(directory->filePath(QStringLiteral("none.png"))))));
    QVERIFY(!state->baseImage);
    QVERIFY(!QCoro::waitFor(state->openPath(writeFile(QStringLiteral("t.png"), "text"))));
    QVERIFY(!state->baseImage);
}

void TestDocuments::saveBurnsObjectsInAndKeepsThem_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("rgb saves as rgb") << 3;
    QTest::newRow("rgba saves as rgba") << 4;
}

// Saving must draw the line, rectangle and pasted image into the written file while the objects
// stay editable and the base image stays as it was.
void TestDocuments::saveBurnsObjectsInAndKeepsThem() {
    QFETCH(int, channels);
    openScreenshot(channels);
    // A separate copy of the pixels from before the save, compared afterwards to show that burning
    // in objects does not touch the base image.
    const Raster opened = state->baseImage->detachedCopy();
    state->objects = {
        std::make_shared<DrawObject>(ObjectType::line, QPointF(2, 40), QPointF(60, 40),
                                     palette::red, 3.0),
        std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(50, 30), QPointF(10, 5),
                                     palette::yellow, 2.0),
        std::make_shared<DrawObject>(ObjectType::image, QPointF(40, 10), QPointF(44, 14),
                                     palette::transparent, 3.0, QStringLiteral("Pasted Image"),
                                     smallPicture()),
    };
    state->unsavedChanges = true;
    state->filePath.reset(); // as for a pasted picture: the dialog asks

    const QString path = directory->filePath(QStringLiteral("marked.png"));
    ui.savePathAnswers.push_back(path);
    QCoro::waitFor(state->saveFile());

    // A picture without a file path opens the dialog with the title "Save image", a dated name and
    // png as the only extension.
    QCOMPARE(ui.lastSaveTitle, QStringLiteral("Save image"));
    // A picture without a file proposes a dated name.
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^Screenshot \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.png$"))
                 .match(QFileInfo(ui.lastSaveSuggestedName).fileName())
                 .hasMatch(),
             qPrintable(ui.lastSaveSuggestedName));
    QCOMPARE(ui.lastSaveExtensions, QStringList{QStringLiteral("png")});
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("Saved to ") + path});
    QCOMPARE(state->filePath, path);
    QVERIFY(!state->unsavedChanges);
    QCOMPARE(state->objects.size(), std::size_t(3));
    QCOMPARE(state->baseImage->image(), opened.image());

    const QByteArray file = readFileBytes(path);
    const PngPicture saved = readPngWithLibpng(file);
    // The expected rows come from rasterizing the same objects onto a copy of the opened pixels,
    // so the file must hold exactly what rasterizing gives.
    Raster expected = opened.detachedCopy();
    rasterizeObjects(expected, state->objects);
    QVERIFY(samePngRows(saved, expected));
    QCOMPARE(saved.channels, channels);
    // Spot checks that do not lean on rasterizeObjects.
    QCOMPARE(saved.at(30, 40)[0], std::uint8_t(0xF4)); // the line
    QCOMPARE(saved.at(30, 5)[1], std::uint8_t(0xEB));  // the rectangle's top edge
    // The image object spans (40, 10) to (44, 14), so (41, 11) lies inside it, where
    // smallPicture's blue is 255.
    QCOMPARE(saved.at(41, 11)[2], std::uint8_t(255));  // the picture
    QCOMPARE(saved.at(0, 0)[2], std::uint8_t(90));     // untouched
    // Checks the encoder settings read back from the stream: a level hint of 2 and the same filter
    // type on each of the 48 rows.
    const PngStream stream = readPngStream(file);
    QCOMPARE(stream.levelHint, 2);
    QCOMPARE(stream.rowFilters, std::vector<int>(48, 4));
}

// ".png" is added unless the name already ends in lowercase ".png", so "shot.PNG" becomes
// "shot.PNG.png".
void TestDocuments::saveDialogNameGetsPngSuffix_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("written");
    QTest::newRow("no suffix") << QStringLiteral("shot") << QStringLiteral("shot.png");
    QTest::newRow("suffix kept") << QStringLiteral("shot.png") << QStringLiteral("shot.png");
    QTest::newRow("case-sensitive") << QStringLiteral("shot.PNG") << QStringLiteral("shot.PNG.png");
}

void TestDocuments::saveDialogNameGetsPngSuffix() {
    QFETCH(QString, answer);
    QFETCH(QString, written);
    // Set directly, with no file path, so saveFile must ask for a name.
    state->baseImage = Raster(4, 4, 3);
    ui.savePathAnswers.push_back(directory->filePath(answer));
    QCoro::waitFor(state->saveFile());
    const QString path = directory->filePath(written);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(state->filePath, path);
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("Saved to ") + path});
}

// After an Open the document has a path, so neither save shows a dialog, and each save adds one
// notification.
void TestDocuments::secondSaveNeedsNoDialog() {
    openScreenshot(3);
    const QString path = *state->filePath;
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 0),
                                                          QPointF(63, 47), palette::black, 1.0));
    state->unsavedChanges = true;
    QCoro::waitFor(state->saveFile());
    QCoro::waitFor(state->saveFile());
    QVERIFY(ui.questions.isEmpty());
    QCOMPARE(ui.notifications.size(), 2);
    // The line is in the file (anti-aliased, as the canvas shows it).
    QVERIFY(readPngWithLibpng(readFileBytes(path)).at(20, 15)[0] < 64);
}

void TestDocuments::cancelledOrEmptySaveDoesNothing() {
    // With no baseImage, nothing is asked at all.
    QCoro::waitFor(state->saveFile()); // no picture: not even a dialog
    QVERIFY(ui.questions.isEmpty());

    state->baseImage = Raster(4, 4, 3);
    state->unsavedChanges = true;
    QCoro::waitFor(state->saveFile()); // the dialog is cancelled
    // The one recorded question is the save dialog itself; no save path is queued, so the fake
    // cancels it.
    QCOMPARE(ui.questions.size(), 1);
    QVERIFY(ui.notifications.isEmpty());
    QVERIFY(!state->filePath);
    QVERIFY(state->unsavedChanges);
}

// The limit of 100 bytes is smaller than the old file, so the new file cannot be written in full.
// Equal bytes afterwards show the old file was never truncated or partly overwritten.
void TestDocuments::failedWriteKeepsTheOldFile() {
    openScreenshot(4);
    const QString path = *state->filePath;
    const QByteArray old = readFileBytes(path);
    QVERIFY(old.size() > 100);
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 0),
                                                          QPointF(63, 47), palette::black, 5.0));
    state->unsavedChanges = true;
    {
        // Scoped so the limit is lifted before the file is read back.
        const FileSizeLimit limit(100);
        QCoro::waitFor(state->saveFile());
    }
    QCOMPARE(readFileBytes(path), old);
    QCOMPARE(ui.notifications.size(), 1);
    QCOMPARE(ui.notifications.front(), QStringLiteral("Save failed: File too large"));
    QVERIFY(state->unsavedChanges);
    QCOMPARE(state->filePath, path);
    // Only shot-4.png may remain, so nothing half-written stays in the folder.
    QCOMPARE(QDir(directory->path()).entryList(QDir::Files).size(), 1); // no leftovers
}

// Two first saves that cannot succeed: a path whose parent is a regular file, and a target that is
// a folder.
void TestDocuments::failedFirstSaveKeepsNoPath_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("parent is a file") << QStringLiteral("plain.txt/shot.png");
    QTest::newRow("target is a directory") << QStringLiteral("folder.png");
}

void TestDocuments::failedFirstSaveKeepsNoPath() {
    QFETCH(QString, answer);
    writeFile(QStringLiteral("plain.txt"), "text");
    QDir(directory->path()).mkdir(QStringLiteral("folder.png"));
    state->baseImage = Raster(4, 4, 3);
    state->unsavedChanges = true;
    ui.savePathAnswers.push_back(directory->filePath(answer));
    QCoro::waitFor(state->saveFile());
    QCOMPARE(ui.notifications.size(), 1);
    QVERIFY2(ui.notifications.front().startsWith(QStringLiteral("Save failed: ")),
             qPrintable(ui.notifications.front()));
    QVERIFY(!state->filePath);
    QVERIFY(state->unsavedChanges);
    // The regular file used as a parent keeps its content.
    QCOMPARE(readFileBytes(directory->filePath("plain.txt")), QByteArray("text"));
}

// saveTo with no picture throws and creates no file.
void TestDocuments::saveToWithoutPictureFails() {
    QVERIFY(QCoro::waitFor(
        failsWithEditorError(state->saveTo(directory->filePath(QStringLiteral("x.png"))))));
    QVERIFY(!QFileInfo::exists(directory->filePath("x.png")));
}

void TestDocuments::newCanvas_data() {
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<std::optional<bool>>("answer");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("saved document clears at once") << false << std::optional<bool>() << true;
    QTest::newRow("unsaved, confirmed") << true << std::optional<bool>(true) << true;
    QTest::newRow("unsaved, cancelled") << true << std::optional<bool>(false) << false;
}

// The tool, colour and pendingFit must survive New Canvas, while the picture, path, objects,
// history and selection are cleared only when it goes ahead.
void TestDocuments::newCanvas() {
    QFETCH(bool, unsaved);
    QFETCH(std::optional<bool>, answer);
    QFETCH(bool, cleared);
    openScreenshot(3);
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 0),
                                                          QPointF(5, 5), palette::red, 3.0));
    state->selectedId = state->objects.back()->id;
    state->pushUndo();
    state->unsavedChanges = unsaved;
    state->tool = Tool::blur;
    state->color = palette::green;
    // Preset to true, so the final check holds in the cancelled row as well.
    state->pendingFit = true;
    if (answer) {
        ui.confirmAnswers.push_back(*answer);
    }

    QCoro::waitFor(state->newCanvas());

    QCOMPARE(ui.questions.size(), unsaved ? 1 : 0);
    if (unsaved) {
        QCOMPARE(ui.questions.front(), QStringLiteral("New Canvas"));
        QCOMPARE(ui.lastConfirmBody, QStringLiteral("Unsaved changes will be lost. Continue?"));
    }
    QCOMPARE(!state->baseImage, cleared);
    QCOMPARE(state->displayImage.isNull(), cleared);
    QCOMPARE(!state->filePath, cleared);
    QCOMPARE(state->objects.empty(), cleared);
    QCOMPARE(state->undoStack.empty(), cleared);
    QCOMPARE(!state->selectedId, cleared);
    // The unsaved mark remains only when the user cancelled.
    QCOMPARE(state->unsavedChanges, unsaved && !cleared);
    QCOMPARE(state->tool, Tool::blur);
    QCOMPARE(state->color, palette::green);
    QVERIFY(state->pendingFit);
}

void TestDocuments::scratchIsReleasedForASmallerDocument_data() {
    QTest::addColumn<QString>("next"); // what replaces a 64 x 48 document
    QTest::addColumn<bool>("released");
    QTest::newRow("new canvas") << QStringLiteral("new canvas") << true;
    QTest::newRow("smaller picture") << QStringLiteral("smaller") << true;
    QTest::newRow("same size") << QStringLiteral("same") << false;
}

// One blur stroke fills blurScratch. Its capacity then shows whether the buffer is freed once the
// next document is smaller or empty, and kept when the size is the same.
void TestDocuments::scratchIsReleasedForASmallerDocument() {
    QFETCH(QString, next);
    QFETCH(bool, released);
    openScreenshot(4);
    state->tool = Tool::blur;
    state->applyBrushAt(QPointF(30, 20));
    QVERIFY(state->blurScratch.rows.capacity() > 0);

    if (next == QStringLiteral("new canvas")) {
        state->clearCanvas();
    } else {
        PngRecipe recipe{
            next == QStringLiteral("same") ? 64 : 10, 48, PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
        // 48 rows of width * 3 bytes, each byte 9.
        recipe.rows.assign(48, std::vector<std::uint8_t>(std::size_t(recipe.width) * 3, 9));
        QVERIFY(QCoro::waitFor(
            state->openPath(writeFile(QStringLiteral("next.png"), writePngWithLibpng(recipe)))));
    }
    QCOMPARE(state->blurScratch.rows.capacity() == 0, released);
}

// Two Opens in flight: the one started last becomes the document, whichever
// finishes first, and the first stays silent.
void TestDocuments::secondOpenWins() {
    const QString first = writeFile(QStringLiteral("first.png"), screenshotPng(3));
    const QString second = writeFile(QStringLiteral("second.png"), screenshotPng(4));
    // QCoro tasks start at once, so both Opens have begun before either is awaited, as fileTasks
    // == 2 shows.
    QCoro::Task<> firstOpen = state->openChosenFile(first);
    QCoro::Task<> secondOpen = state->openChosenFile(second);
    QCOMPARE(state->fileTasks, 2);
    // The second Open is awaited first so it finishes first; the first finishing later must not
    // replace it.
    QCoro::waitFor(std::move(secondOpen));
    QCoro::waitFor(std::move(firstOpen));
    QCOMPARE(state->filePath, second);
    // Four channels identify second.png, because first.png has three.
    QCOMPARE(state->baseImage->channels(), 4);
    QCOMPARE(state->fileTasks, 0);
    QVERIFY(ui.notifications.isEmpty());
}

// A rectangle drawn while an Open reads its file is unsaved work the open
// must not throw away: the window asks again, a script is refused.
void TestDocuments::editsMadeWhileLoadingWin_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<std::optional<bool>>("answer"); // to the second question
    QTest::addColumn<bool>("opens");
    // Three rows for each of three window routes, plus one script row: ten rows in all.
    for (const char* way : {"ctrl+o", "drop", "command line"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, kept").arg(QLatin1String(way))))
            << QString::fromLatin1(way) << std::optional<bool>(false) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, dismissed").arg(QLatin1String(way))))
            << QString::fromLatin1(way) << std::optional<bool>() << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, discarded").arg(QLatin1String(way))))
            << QString::fromLatin1(way) << std::optional<bool>(true) << true;
    }
    QTest::newRow("script") << QStringLiteral("script") << std::optional<bool>() << false;
}

void TestDocuments::editsMadeWhileLoadingWin() {
    QFETCH(QString, way);
    QFETCH(std::optional<bool>, answer);
    QFETCH(bool, opens);
    openScreenshot(3);
    const QString firstPath = *state->filePath;
    const QString other = writeFile(QStringLiteral("other.png"), screenshotPng(4));

    // A window Open yields an empty task, while the script route yields an OpenReport, so each is
    // kept in its own variable.
    QCoro::Task<> windowOpen;
    std::optional<QCoro::Task<OpenReport>> scriptOpen;
    if (way == u"ctrl+o") {
        ui.openPathAnswers.push_back(other);
        windowOpen = state->openFile();
    } else if (way == u"drop") {
        windowOpen = state->openDroppedFile(other);
    } else if (way == u"command line") {
        windowOpen = state->openChosenFile(other);
    } else {
        scriptOpen = state->control().openReporting(other);
    }
    // Nothing was unsaved when it began: no question yet (but the file
    // selector of Ctrl+O).
    QCOMPARE(ui.questions.size(), way == u"ctrl+o" ? 1 : 0);
    // The Open is still in flight, so the rectangle below is drawn while the file loads.
    QCOMPARE(state->fileTasks, 1);

    state->tool = Tool::rectangle;
    // A drag from (5, 5) to (30, 20) with the rectangle tool adds one rectangle and marks the
    // document unsaved.
    state->onPanStart({5, 5});
    state->onPanUpdate({30, 20});
    state->onPanEnd();
    QCOMPARE(state->objects.size(), std::size_t(1));
    QVERIFY(state->unsavedChanges);

    // Queued only now, after the edit, so the answer goes to the question asked when loading
    // finishes.
    if (answer) {
        ui.confirmAnswers.push_back(*answer);
    }
    if (scriptOpen) {
        // The script route reports changedMeanwhile with a message saying the changes are kept,
        // and it asks nothing.
        const OpenReport report = QCoro::waitFor(std::move(*scriptOpen));
        QCOMPARE(report.outcome, OpenReport::Outcome::changedMeanwhile);
        QVERIFY2(report.message.contains(QStringLiteral("changes are kept")),
                 qPrintable(report.message));
        QVERIFY(ui.questions.isEmpty());
    } else {
        QCoro::waitFor(std::move(windowOpen));
        // Exactly one discard question, asked once the load finished, and its body names the file
        // being opened.
        QCOMPARE(ui.questions.count(QStringLiteral("Discard unsaved changes?")), 1);
        QVERIFY(ui.lastConfirmBody.contains(QStringLiteral("other.png")));
    }
    QCOMPARE(state->fileTasks, 0);
    QVERIFY(ui.notifications.isEmpty());
    if (opens) {
        QCOMPARE(state->filePath, other);
        QVERIFY(state->objects.empty() && state->undoStack.empty());
        QVERIFY(!state->unsavedChanges);
        return;
    }
    // The rectangle, its step in history and the unsaved mark all stay.
    QCOMPARE(state->filePath, firstPath);
    QCOMPARE(state->baseImage->channels(), 3);
    QCOMPARE(state->objects.size(), std::size_t(1));
    QCOMPARE(state->objects.front()->type, ObjectType::rectangle);
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    QVERIFY(state->unsavedChanges);
}

// A save never replaces a device, a named pipe, a socket or a folder with a
// file of its own: the nodes are made here, in the test's own folder.
void TestDocuments::saveRefusesWhatIsNoRegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << "fifo" << QStringLiteral("not a regular file (a named pipe)");
    QTest::newRow("device") << "device" << QStringLiteral("not a regular file (a device)");
    QTest::newRow("socket") << "socket" << QStringLiteral("not a regular file (a socket)");
    QTest::newRow("folder") << "folder" << QStringLiteral("not a regular file (a folder)");
    QTest::newRow("link to a pipe")
        << "link to fifo" << QStringLiteral("not a regular file (a named pipe)");
    QTest::newRow("link to nothing")
        << "dangling" << QStringLiteral("a link to a file that does not exist");
}

void TestDocuments::saveRefusesWhatIsNoRegularFile() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Every kind of node is made at node.png; `type` records the file type stat must still report
    // afterwards.
    const QString node = directory->filePath(QStringLiteral("node.png"));
    const QByteArray name = QFile::encodeName(node);
    mode_t type = S_IFREG;
    int socketFd = -1;
    if (kind == u"fifo" || kind == u"link to fifo") {
        // For the link case the pipe is called "pipe" and node.png is a symbolic link to it.
        const QString fifo = kind == u"fifo" ? node : directory->filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (fifo != node) {
            QVERIFY(QFile::link(fifo, node));
        }
        type = S_IFIFO;
    } else if (kind == u"device") {
        if (::geteuid() != 0) {
            QSKIP("making a device node needs root");
        }
        // The null device's numbers, on a node of our own.
        QCOMPARE(::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        type = S_IFCHR;
    } else if (kind == u"socket") {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(socketFd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-initialised and the path must be shorter than sun_path, so a
        // terminating zero byte remains after the copy.
        QVERIFY(std::size_t(name.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        // bind creates the socket file at node.png.
        QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        type = S_IFSOCK;
    } else if (kind == u"folder") {
        QVERIFY(QDir(directory->path()).mkdir(QStringLiteral("node.png")));
        type = S_IFDIR;
    } else {
        // The dangling case: node.png links to gone.png, which is never created.
        QVERIFY(QFile::link(directory->filePath(QStringLiteral("gone.png")), node));
    }
    openScreenshot(3);
    state->unsavedChanges = true;

    ui.savePathAnswers.push_back(node);
    QVERIFY(!QCoro::waitFor(state->documentFiles().saveAs()));
    // Closed only after the save. The socket file stays on disk after close, so stat below still
    // finds it.
    if (socketFd >= 0) {
        ::close(socketFd);
    }
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("Save failed: ") + reason});
    QVERIFY(state->unsavedChanges);
    QVERIFY(state->filePath != node);
    // The node is what it was, and nothing was left beside it.
    struct stat info {};
    // lstat is used because stat would fail on a link to nothing. In the link-to-pipe case stat
    // follows the link and reports S_IFIFO.
    if (kind == u"dangling") {
        QCOMPARE(::lstat(name.constData(), &info), 0);
        QVERIFY(S_ISLNK(info.st_mode));
        QVERIFY(!QFile::exists(directory->filePath(QStringLiteral("gone.png"))));
    } else {
        QCOMPARE(::stat(name.constData(), &info), 0);
        QCOMPARE(info.st_mode & S_IFMT, type);
    }
    // No file named like "node.png." followed by more text may be left beside the node, hidden
    // files included.
    const QStringList left = QDir(directory->path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& file : left) {
        QVERIFY2(!file.contains(QStringLiteral("node.png.")), qPrintable(file));
    }
}

// A link to a regular file: the file it leads to is replaced, in its own
// folder, and the link stays a link.
void TestDocuments::saveThroughALinkWritesItsTarget() {
    // The target lives in its own subfolder, so a file written beside the link instead of beside
    // the target would show up in the top folder.
    QDir(directory->path()).mkdir(QStringLiteral("real"));
    const QString target = directory->filePath(QStringLiteral("real/picture.png"));
    writeFileBytes(target, "old");
    const QString link = directory->filePath(QStringLiteral("link.png"));
    QVERIFY(QFile::link(target, link));
    openScreenshot(4);
    state->unsavedChanges = true;

    ui.savePathAnswers.push_back(link);
    QVERIFY(QCoro::waitFor(state->documentFiles().saveAs()));
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("Saved to ") + link});
    QCOMPARE(state->filePath, link);
    QVERIFY(QFileInfo(link).isSymLink());
    // The link must still point at the same target after the save.
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    const PngPicture saved = readPngWithLibpng(readFileBytes(target));
    QVERIFY(saved.ok);
    QVERIFY(samePngRows(saved, *state->baseImage));
    // Written beside the target: nothing of it in the link's folder.
    QCOMPARE(QDir(directory->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("link.png"), QStringLiteral("shot-4.png")}));
    QCOMPARE(
        QDir(directory->filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("picture.png")});
}

// The picture's own folder; for a picture without a file the folder used
// last, else the Pictures folder; a dated name for a picture without one.
void TestDocuments::saveDialogsStartWhereThePictureIs() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Falls back to the home folder when the Pictures folder does not exist.
    const QString fallback = QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    // Nothing used yet.
    state->baseImage = Raster(8, 8, 3);
    QCOMPARE(QFileInfo(state->documentFiles().proposedSavePath()).absolutePath(),
             QDir(fallback).absolutePath());
    // Reset so the next Open starts from an empty editor.
    state->baseImage.reset();

    QDir(directory->path()).mkdir(QStringLiteral("work"));
    const QString secret =
        writeFile(QStringLiteral("work/secret.png"), screenshotPng(3)); // opened from a folder
    ui.openPathAnswers.push_back(secret);
    QCoro::waitFor(state->openFile());
    QCOMPARE(state->filePath, secret);
    QCoro::waitFor(state->documentFiles().saveAs());
    // A picture opened from a file proposes its own full path.
    QCOMPARE(ui.lastSaveSuggestedName, secret);

    // A GIF's own name is not written: the same name as PNG, same folder.
    QImage gif(4, 4, QImage::Format_RGB32);
    gif.fill(Qt::green);
    const QString gifPath = directory->filePath(QStringLiteral("work/anim.gif"));
    // saveAsGif is a support helper used to produce a GIF on disk.
    QVERIFY(saveAsGif(gif, gifPath));
    QVERIFY(QCoro::waitFor(state->openPath(gifPath)));
    QCoro::waitFor(state->documentFiles().saveAs());
    // Same folder and base name, with the suffix changed to .png.
    QCOMPARE(ui.lastSaveSuggestedName, directory->filePath(QStringLiteral("work/anim.png")));

    // A picture without a file: the folder used last.
    state->clearCanvas();
    state->baseImage = Raster(8, 8, 3);
    // No path is queued, so the dialog is cancelled; only its recorded arguments are checked.
    QCoro::waitFor(state->saveFile());
    QCOMPARE(ui.lastSaveTitle, QStringLiteral("Save image"));
    const QFileInfo proposed(ui.lastSaveSuggestedName);
    QCOMPARE(proposed.absolutePath(), directory->filePath(QStringLiteral("work")));
    // The dated name begins with today's date in ISO form.
    QVERIFY2(proposed.fileName().startsWith(QStringLiteral("Screenshot ") +
                                            QDate::currentDate().toString(Qt::ISODate)),
             qPrintable(proposed.fileName()));
}

// A capture or paste into the empty editor never had a file: until it is
// saved or copied it counts as unsaved work for the title, New Canvas,
// Open and closing, though unsavedChanges keeps its meaning.
void TestDocuments::untitledPictureIsUnsavedWork_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("left as it is") << QString();
    QTest::newRow("saved") << QStringLiteral("saved");
    QTest::newRow("copied") << QStringLiteral("copied");
}

void TestDocuments::untitledPictureIsUnsavedWork() {
    QFETCH(QString, then);
    // Brings in a picture with no file, and unsavedChanges stays false.
    QCoro::waitFor(state->bringInPicture(Raster(16, 12, 3), QStringLiteral("Screenshot"), true));
    QVERIFY(state->baseImage && !state->filePath);
    QVERIFY(!state->unsavedChanges);
    if (then == u"saved") {
        ui.savePathAnswers.push_back(directory->filePath(QStringLiteral("kept.png")));
        QCoro::waitFor(state->saveFile());
        QVERIFY(state->filePath);
    } else if (then == u"copied") {
        // As a finished copy or drag out tells it.
        state->documentFiles().keptElsewhere(state->documentSerial());
    }
    const bool unsaved = then.isEmpty();
    QCOMPARE(state->hasUnsavedWork(), unsaved);
    const StateSummary summary = state->control().stateSummary();
    // Entry 3 of the state summary is "unsaved_changes", and it follows hasUnsavedWork rather than
    // the unsavedChanges flag.
    QCOMPARE(summary.at(3).first, QStringLiteral("unsaved_changes"));
    QCOMPARE(summary.at(3).second.toBool(), unsaved);
    QCOMPARE(state->control().hasUnsavedChanges(), unsaved);

    // New Canvas asks (and is cancelled), Open asks (and is cancelled).
    ui.questions.clear();
    // No confirm answer is queued, so in the unsaved row the question goes unanswered and the
    // picture stays.
    QCoro::waitFor(state->newCanvas());
    QCOMPARE(ui.questions.size(), unsaved ? 1 : 0);
    QCOMPARE(state->baseImage.has_value(), unsaved);
    if (!unsaved) {
        return;
    }
    ui.openPathAnswers.push_back(writeFile(QStringLiteral("other.png"), screenshotPng(3)));
    QCoro::waitFor(state->openFile());
    // The two questions come in this order; the Open stopped before its file dialog, so there is
    // no "open" entry.
    QCOMPARE(ui.questions, (QStringList{QStringLiteral("New Canvas"),
                                        QStringLiteral("Discard unsaved changes?")}));
    // Width 16 shows the captured picture is still the document.
    QCOMPARE(state->baseImage->width(), 16);
    // No choice answer is queued, so the close question is dismissed and closing is refused.
    QVERIFY(!QCoro::waitFor(state->askBeforeClosing()));
    // A picture that comes in next is a new one: copying the last one kept
    // nothing of it.
    state->documentFiles().keptElsewhere(state->documentSerial());
    QVERIFY(!state->hasUnsavedWork());
    // Clearing and bringing in a new picture gives it a new serial, so the earlier keptElsewhere
    // does not cover it.
    state->clearCanvas();
    QCoro::waitFor(state->bringInPicture(Raster(4, 4, 3), QStringLiteral("Pasted Image"), true));
    QVERIFY(state->hasUnsavedWork());
}

// Closing with unsaved work offers Save (the default), Discard and Cancel;
// Save saves as Ctrl+S does and lets the window close only once it wrote.
void TestDocuments::closeQuestionOffersSave_data() {
    // answer indexes the buttons Save (0), Discard (1) and Cancel (2); an empty answer dismisses
    // the question.
    QTest::addColumn<QString>("document"); // "file", "untitled" or "gif"
    QTest::addColumn<std::optional<int>>("answer");
    QTest::addColumn<std::optional<QString>>("dialogAnswer"); // a name, or cancelled
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("written"); // the file written, if any
    const std::optional<QString> none;
    QTest::newRow("file, Save") << "file" << std::optional<int>(0) << none << true
                                << QStringLiteral("shot-3.png");
    QTest::newRow("file, Discard") << "file" << std::optional<int>(1) << none << true << QString();
    QTest::newRow("file, Cancel") << "file" << std::optional<int>(2) << none << false << QString();
    QTest::newRow("file, dismissed")
        << "file" << std::optional<int>() << none << false << QString();
    QTest::newRow("untitled, Save, named")
        << "untitled" << std::optional<int>(0) << std::optional<QString>(QStringLiteral("cap"))
        << true << QStringLiteral("cap.png");
    QTest::newRow("untitled, Save, dialog cancelled")
        << "untitled" << std::optional<int>(0) << none << false << QString();
    // The "missing" folder does not exist, so the save fails and the window stays open.
    QTest::newRow("untitled, Save, cannot write")
        << "untitled" << std::optional<int>(0)
        << std::optional<QString>(QStringLiteral("missing/cap.png")) << false << QString();
    // A GIF is not written under its own name: Save goes through Save As and writes the name
    // chosen in the dialog.
    QTest::newRow("gif, Save goes through Save As")
        << "gif" << std::optional<int>(0) << std::optional<QString>(QStringLiteral("anim.webp"))
        << true << QStringLiteral("anim.webp");
}

void TestDocuments::closeQuestionOffersSave() {
    QFETCH(QString, document);
    QFETCH(std::optional<int>, answer);
    QFETCH(std::optional<QString>, dialogAnswer);
    QFETCH(bool, closes);
    QFETCH(QString, written);
    if (document == u"file") {
        openScreenshot(3);
        state->unsavedChanges = true;
    } else if (document == u"untitled") {
        QCoro::waitFor(
            state->bringInPicture(Raster(16, 12, 3), QStringLiteral("Screenshot"), true));
    } else {
        QImage gif(6, 6, QImage::Format_RGB32);
        gif.fill(Qt::blue);
        const QString path = directory->filePath(QStringLiteral("anim.gif"));
        QVERIFY(saveAsGif(gif, path));
        QVERIFY(QCoro::waitFor(state->openPath(path)));
        state->unsavedChanges = true;
    }
    // Read in every row; only the gif row compares it afterwards, to show the GIF on disk was left
    // untouched.
    const QByteArray gifBefore = readFileBytes(directory->filePath(QStringLiteral("anim.gif")));
    if (answer) {
        ui.choiceAnswers.push_back(*answer);
    }
    // Exactly one dialog answer is queued in every row; nullopt means cancelled.
    ui.savePathAnswers.push_back(dialogAnswer ? std::optional(directory->filePath(*dialogAnswer))
                                              : std::nullopt);

    // askBeforeClosing returns whether the window may close.
    QCOMPARE(QCoro::waitFor(state->askBeforeClosing()), closes);
    QCOMPARE(ui.questions.front(), QStringLiteral("Save changes before closing?"));
    QCOMPARE(ui.lastChoiceButtons, (QStringList{QStringLiteral("Save"), QStringLiteral("Discard"),
                                                QStringLiteral("Cancel")}));
    QCOMPARE(ui.lastChoiceDefault, 0);
    if (!written.isEmpty()) {
        const QString file = directory->filePath(written);
        QCOMPARE(ui.notifications.back(), QStringLiteral("Saved to ") + file);
        QCOMPARE(state->filePath, file);
        QVERIFY(!state->hasUnsavedWork());
        const QImage read(file);
        // The file is read back with Qt and only its size is compared with the document's picture.
        QCOMPARE(read.size(), QSize(state->baseImage->width(), state->baseImage->height()));
    } else if (answer == 0 && dialogAnswer) {
        // Save was chosen and a name was given, yet nothing was written, so the last notification
        // must report the failure.
        QVERIFY(ui.notifications.back().startsWith(QStringLiteral("Save failed: ")));
    }
    if (document == u"gif") {
        QCOMPARE(ui.lastSaveTitle, QStringLiteral("Save image as"));
        QCOMPARE(readFileBytes(directory->filePath(QStringLiteral("anim.gif"))), gifBefore);
    }
    // Whenever closing is refused, the work still counts as unsaved.
    if (!closes) {
        QVERIFY(state->hasUnsavedWork());
    }
}

QTEST_MAIN(TestDocuments)
#include "test_documents.moc"
