#include "core/editor_error.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "render/rasterize.h"
#include "support/fake_editor_ui.h"
#include "support/png_reader.h"

#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <png.h>
#include <sys/resource.h>

namespace {

// A small screenshot-like PNG written by libpng: RGB or RGBA.
QByteArray screenshotPng(int channels) {
    PngRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.colorType = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < recipe.height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < recipe.width; ++x) {
            row.insert(row.end(), {std::uint8_t(x * 4), std::uint8_t(y * 5), 90});
            if (channels == 4) {
                row.push_back(std::uint8_t(x < 32 ? 255 : 128));
            }
        }
        recipe.rows.push_back(row);
    }
    return writePngWithLibpng(recipe);
}

QByteArray smallPicture() {
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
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
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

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

private:
    QString writeFile(const QString& name, const QByteArray& bytes);
    void openScreenshot(int channels);

    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<EditorScreenState> state;
    FakeEditorUi ui;
};

void TestDocuments::init() {
    directory = std::make_unique<QTemporaryDir>();
    ui = FakeEditorUi();
    state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    state->setUp();
}

void TestDocuments::cleanup() {
    state.reset();
    directory.reset();
}

QString TestDocuments::writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = directory->filePath(name);
    writeFileBytes(path, bytes);
    return path;
}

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

void TestDocuments::openReplacesTheDocument() {
    QFETCH(int, channels);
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
    QCOMPARE(state->displayImage.pixel(10, 10), qRgb(40, 50, 90));
    QVERIFY(ui.notifications.isEmpty());
}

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
    writeFile(QStringLiteral("notes.png"), "plain text");
    writeFile(QStringLiteral("broken.png"), screenshotPng(3).left(120));
    QDir(directory->path()).mkdir(QStringLiteral("folder.png"));
    openScreenshot(4);
    const QString openedPath = *state->filePath;
    state->unsavedChanges = true;
    state->pendingFit = false;
    const qint64 pictureKey = state->baseImage->image().cacheKey();

    ui.confirmAnswers = {true, true};
    ui.openPathAnswers.push_back(directory->filePath(name));
    QCoro::waitFor(state->openFile());

    QCOMPARE(ui.notifications.size(), 1);
    QVERIFY2(ui.notifications.front().startsWith(message), qPrintable(ui.notifications.front()));
    QVERIFY(ui.notifications.front().size() > message.size() || message.startsWith("Failed"));
    QCOMPARE(state->filePath, openedPath);
    QCOMPARE(state->baseImage->image().cacheKey(), pictureKey);
    QVERIFY(state->unsavedChanges);
    QVERIFY(!state->pendingFit);

    ui.openPathAnswers.push_back(std::nullopt); // cancelled: silent
    QCoro::waitFor(state->openFile());
    QCOMPARE(ui.notifications.size(), 1);
}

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
        QCoro::waitFor(state->undo());
        QVERIFY(state->objects.empty());
    }
}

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

void TestDocuments::saveBurnsObjectsInAndKeepsThem() {
    QFETCH(int, channels);
    openScreenshot(channels);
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

    QCOMPARE(ui.lastSaveTitle, QStringLiteral("Save image"));
    QCOMPARE(ui.lastSaveSuggestedName, QStringLiteral("screenshot.png"));
    QCOMPARE(ui.lastSaveExtensions, QStringList{QStringLiteral("png")});
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("Saved to ") + path});
    QCOMPARE(state->filePath, path);
    QVERIFY(!state->unsavedChanges);
    QCOMPARE(state->objects.size(), std::size_t(3));
    QCOMPARE(state->baseImage->image(), opened.image());

    const QByteArray file = readFileBytes(path);
    const PngPicture saved = readPngWithLibpng(file);
    Raster expected = opened.detachedCopy();
    rasterizeObjects(expected, state->objects);
    QVERIFY(samePngRows(saved, expected));
    QCOMPARE(saved.channels, channels);
    // Spot checks that do not lean on rasterizeObjects.
    QCOMPARE(saved.at(30, 40)[0], std::uint8_t(0xF4)); // the line
    QCOMPARE(saved.at(30, 5)[1], std::uint8_t(0xEB));  // the rectangle's top edge
    QCOMPARE(saved.at(41, 11)[2], std::uint8_t(255));  // the picture
    QCOMPARE(saved.at(0, 0)[2], std::uint8_t(90));     // untouched
    const PngStream stream = readPngStream(file);
    QCOMPARE(stream.levelHint, 2);
    QCOMPARE(stream.rowFilters, std::vector<int>(48, 4));
}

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
    state->baseImage = Raster(4, 4, 3);
    ui.savePathAnswers.push_back(directory->filePath(answer));
    QCoro::waitFor(state->saveFile());
    const QString path = directory->filePath(written);
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(state->filePath, path);
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("Saved to ") + path});
}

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
    QCoro::waitFor(state->saveFile()); // no picture: not even a dialog
    QVERIFY(ui.questions.isEmpty());

    state->baseImage = Raster(4, 4, 3);
    state->unsavedChanges = true;
    QCoro::waitFor(state->saveFile()); // the dialog is cancelled
    QCOMPARE(ui.questions.size(), 1);
    QVERIFY(ui.notifications.isEmpty());
    QVERIFY(!state->filePath);
    QVERIFY(state->unsavedChanges);
}

void TestDocuments::failedWriteKeepsTheOldFile() {
    openScreenshot(4);
    const QString path = *state->filePath;
    const QByteArray old = readFileBytes(path);
    QVERIFY(old.size() > 100);
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 0),
                                                          QPointF(63, 47), palette::black, 5.0));
    state->unsavedChanges = true;
    {
        const FileSizeLimit limit(100);
        QCoro::waitFor(state->saveFile());
    }
    QCOMPARE(readFileBytes(path), old);
    QCOMPARE(ui.notifications.size(), 1);
    QCOMPARE(ui.notifications.front(), QStringLiteral("Save failed: File too large"));
    QVERIFY(state->unsavedChanges);
    QCOMPARE(state->filePath, path);
    QCOMPARE(QDir(directory->path()).entryList(QDir::Files).size(), 1); // no leftovers
}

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
    QCOMPARE(readFileBytes(directory->filePath("plain.txt")), QByteArray("text"));
}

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
    QCoro::Task<> firstOpen = state->openChosenFile(first);
    QCoro::Task<> secondOpen = state->openChosenFile(second);
    QCOMPARE(state->fileTasks, 2);
    QCoro::waitFor(std::move(secondOpen));
    QCoro::waitFor(std::move(firstOpen));
    QCOMPARE(state->filePath, second);
    QCOMPARE(state->baseImage->channels(), 4);
    QCOMPARE(state->fileTasks, 0);
    QVERIFY(ui.notifications.isEmpty());
}

QTEST_MAIN(TestDocuments)
#include "test_documents.moc"
