// Closing the window with unsaved changes, and files dropped on the editor.
#include "chrome/canvas_area.h"
#include "chrome/dialogs.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "raster/png_codec.h"
#include "support/raster_fixtures.h"

#include <QApplication>
#include <QBuffer>
#include <QCoroTask>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// Answers null when no card is up, and null when the card has no button of that name.
QPushButton* cardButton(const char* objectName) {
    ModalCard* card = ModalCard::current();
    return card ? card->findChild<QPushButton*>(QLatin1String(objectName)) : nullptr;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failing QVERIFY here returns only from this helper, but the failure is still recorded for
    // the running test.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Drags `paths` over the editor and drops them as a file manager would;
// answers whether the editor took the drop.
bool dropFiles(QWidget& target, const QStringList& paths) {
    // The URLs are built the way a file manager offers local files.
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data.setUrls(urls);
    const QPoint where = target.rect().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    // A real drag sends the drop only after the enter was accepted, so a rejected enter ends here
    // and answers false.
    if (!enter.isAccepted()) {
        return false;
    }
    // The drop event takes a QPointF where the enter event takes a QPoint; both name the same
    // centre point.
    QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

// Drops `data` at `where` on the editor screen, as a drag from another
// program ends; answers whether the editor took it.
bool dropData(QWidget& target, QMimeData& data, QPoint where) {
    // The caller owns `data`, so it must outlive both events; `where` is in the target's own
    // coordinates.
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

// Encodes the image into memory in the given Qt image format, for file contents and for mime data.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class TestCloseAndDrop : public QObject {
    Q_OBJECT
private slots:
    void closesAtOnceWithoutUnsavedChanges();
    void asksBeforeDiscardingUnsavedChanges_data();
    void asksBeforeDiscardingUnsavedChanges();
    void ctrlQQuitsAskingFirst();
    void ctrlWClosesThePictureAskingFirst();
    void dropOpensPngFilesAsOpenDoes_data();
    void dropOpensPngFilesAsOpenDoes();
    void dropOnADocumentJoinsIt_data();
    void dropOnADocumentJoinsIt();
    void draggedOutPictureIsFlattened();
};

// A picture that has a file and no unsaved flag closes without any question.
void TestCloseAndDrop::closesAtOnceWithoutUnsavedChanges() {
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    app->screen()->state().baseImage = Raster(10, 10, 3);
    app->screen()->state().filePath = QStringLiteral("/tmp/saved.png");
    // close returns true because nothing holds it back.
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QVERIFY(!ModalCard::current());
}

// Unsaved work (edits, or a capture that never had a file) is not closed
// away: Save (the default, Enter), Discard or Cancel.
void TestCloseAndDrop::asksBeforeDiscardingUnsavedChanges_data() {
    QTest::addColumn<bool>("untitled");
    QTest::newRow("edited picture") << false;
    QTest::newRow("capture without a file") << true;
}

void TestCloseAndDrop::asksBeforeDiscardingUnsavedChanges() {
    QFETCH(bool, untitled);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("shot.png"));
    writeFile(path, solidPng({10, 10}, Qt::red));
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();
    if (untitled) {
        // The capture leaves unsavedChanges false, yet the starred title shows it still counts as
        // work, since it has no file.
        QCoro::waitFor(state.bringInPicture(Raster(10, 10, 3), QStringLiteral("Screenshot"), true));
        QVERIFY(!state.unsavedChanges);
        QCOMPARE(window.windowTitle(), QStringLiteral("Untitled* \u2014 morvale-draw"));
    } else {
        // Opening, pushing an undo step and setting the flag makes a picture with edits.
        QVERIFY(QCoro::waitFor(state.openPath(path)));
        state.pushUndo();
        state.unsavedChanges = true;
        state.rebuild();
    }

    // close answers false: the question holds the window open until it is answered.
    QVERIFY(!window.close());
    // The card appears asynchronously, hence QTRY.
    QTRY_VERIFY(ModalCard::current());
    ModalCard* card = ModalCard::current();
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Save changes before closing?"));
    QCOMPARE(cardButton("saveButton")->text(), QStringLiteral("Save"));
    QCOMPARE(cardButton("discardButton")->text(), QStringLiteral("Discard"));
    QCOMPARE(cardButton("cancelButton")->text(), QStringLiteral("Cancel"));
    // Save holds the focus, so Enter picks it.
    QVERIFY(cardButton("saveButton")->hasFocus());
    // Asking again while the card is up opens no second card.
    QVERIFY(!window.close());
    QTest::qWait(20);
    QCOMPARE(ModalCard::current(), card);

    QTest::mouseClick(cardButton("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!ModalCard::current());
    QTest::qWait(20);
    QVERIFY(window.isVisible());
    // Cancel keeps both the picture and its unsaved state.
    QVERIFY(state.baseImage.has_value());
    QVERIFY(state.hasUnsavedWork());

    if (untitled) {
        // Discard closes without a file.
        QVERIFY(!window.close());
        QTRY_VERIFY(ModalCard::current());
        QTest::mouseClick(cardButton("discardButton"), Qt::LeftButton);
        QTRY_VERIFY(!window.isVisible());
        // Discard wrote nothing: the directory still holds only the source file.
        QCOMPARE(QDir(directory.path()).entryList(QDir::Files), QStringList{"shot.png"});
        return;
    }
    // Enter saves, and the window closes once the file is written.
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(1, 1),
                                                         QPointF(8, 8), palette::blue, 2.0));
    QVERIFY(!window.close());
    QTRY_VERIFY(ModalCard::current());
    // The focus is on the card's Save button, so Return saves.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_VERIFY(!window.isVisible());
    // A successful save clears the unsaved flag before the window goes.
    QVERIFY(!state.unsavedChanges);
    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(10, 10));
    // The rectangle is burnt in, the inside is the picture's own red.
    QVERIFY(saved.pixelColor(1, 4) != QColor(Qt::red));
    QCOMPARE(saved.pixelColor(5, 5), QColor(Qt::red));
}

// Where the keyboard is in the window: keys go there, as a person's would.
QWidget* keyboardIn(QMainWindow& window) {
    QWidget* focus = QApplication::focusWidget();
    // Falls back to the central widget when nothing has the focus.
    return focus ? focus : window.centralWidget();
}

void TestCloseAndDrop::ctrlQQuitsAskingFirst() {
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    EditorScreenState& state = app->screen()->state();
    // An untitled capture, so Ctrl+Q has unsaved work to ask about.
    QCoro::waitFor(state.bringInPicture(Raster(10, 10, 3), QStringLiteral("Screenshot"), true));
    QTRY_VERIFY(state.hasUnsavedWork());

    QTest::keyClick(keyboardIn(window), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(ModalCard::current());
    QCOMPARE(ModalCard::current()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Save changes before closing?"));
    QVERIFY(cardButton("saveButton")->hasFocus());
    // Ctrl+Q again while the question is up asks nothing more.
    QTest::keyClick(keyboardIn(window), Qt::Key_Q, Qt::ControlModifier);
    QTest::mouseClick(cardButton("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!ModalCard::current());
    QTest::qWait(20);
    // After Cancel the window stays open and the second Ctrl+Q left no card behind.
    QVERIFY(window.isVisible());
    QVERIFY(!ModalCard::current());

    // A third Ctrl+Q asks again; Discard then quits.
    QTest::keyClick(keyboardIn(window), Qt::Key_Q, Qt::ControlModifier);
    QTRY_VERIFY(ModalCard::current());
    QTest::mouseClick(cardButton("discardButton"), Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
}

void TestCloseAndDrop::ctrlWClosesThePictureAskingFirst() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("shot.png"));
    writeFile(path, solidPng({10, 10}, Qt::red));
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    EditorScreenState& state = app->screen()->state();
    // A picture without changes closes at once.
    QVERIFY(QCoro::waitFor(state.openPath(path)));
    QTest::keyClick(keyboardIn(window), Qt::Key_W, Qt::ControlModifier);
    // Ctrl+W drops only the picture; the window stays open.
    QTRY_VERIFY(!state.baseImage);
    QVERIFY(!ModalCard::current());
    QVERIFY(window.isVisible());
    // With nothing open it does nothing.
    QTest::keyClick(keyboardIn(window), Qt::Key_W, Qt::ControlModifier);
    QTest::qWait(20);
    QVERIFY(!ModalCard::current());

    // Changes: the close's question. Cancel keeps the picture; Enter saves
    // it, and then the empty editor is left.
    QVERIFY(QCoro::waitFor(state.openPath(path)));
    state.pushUndo();
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(1, 1),
                                                         QPointF(8, 8), palette::blue, 2.0));
    state.unsavedChanges = true;
    state.rebuild();
    QTest::keyClick(keyboardIn(window), Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(ModalCard::current());
    QTest::mouseClick(cardButton("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!ModalCard::current());
    QTest::qWait(20);
    QVERIFY(state.baseImage.has_value());
    // Cancel keeps the edit in place.
    QCOMPARE(state.objects.size(), std::size_t(1));

    QTest::keyClick(keyboardIn(window), Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(ModalCard::current());
    QVERIFY(cardButton("saveButton")->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // After saving, the close goes ahead and the empty editor remains.
    QTRY_VERIFY(!state.baseImage);
    QVERIFY(window.isVisible());
    QVERIFY(!state.hasUnsavedWork());
    QVERIFY(QImage(path).pixelColor(1, 4) != QColor(Qt::red)); // the rectangle was saved

    // Discard leaves the file as it was.
    QVERIFY(QCoro::waitFor(state.openPath(path)));
    // Snapshot of the file's bytes before the discard; an empty array if the file cannot be read.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    state.pushUndo();
    // Clearing the objects after pushUndo counts as a change to ask about.
    state.objects.clear();
    state.unsavedChanges = true;
    state.rebuild();
    QTest::keyClick(keyboardIn(window), Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(ModalCard::current());
    QTest::mouseClick(cardButton("discardButton"), Qt::LeftButton);
    QTRY_VERIFY(!state.baseImage);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Discard did not touch the file on disk.
    QCOMPARE(file.readAll(), before);
}

void TestCloseAndDrop::dropOpensPngFilesAsOpenDoes_data() {
    QTest::addColumn<QStringList>("names");
    // taken is whether the screen accepted the drag, opens whether a picture loaded, and
    // notification the expected message prefix, empty for none.
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("notification");
    QTest::newRow("a PNG file") << QStringList{QStringLiteral("shot.png")} << true << true
                                << QString();
    QTest::newRow("upper-case extension")
        << QStringList{QStringLiteral("SHOT.PNG")} << true << true << QString();
    // Accepted for its name, then decoding fails and a notification says so.
    QTest::newRow("named .png, not a PNG")
        << QStringList{QStringLiteral("fake.png")} << true << false
        << QStringLiteral("Failed to decode picture: unknown format");
    // The file is never written, so opening fails after the drop was taken; the reason follows the
    // prefix.
    QTest::newRow("missing file") << QStringList{QStringLiteral("gone.png")} << true << false
                                  << QStringLiteral("Open failed: ");
    // Holds real PNG bytes but is refused for its name, so the check is by extension; the
    // upper-case row shows that it ignores case.
    QTest::newRow("not a PNG name")
        << QStringList{QStringLiteral("notes.txt")} << false << false << QString();
    // More than one file is refused on an empty editor.
    QTest::newRow("two files") << QStringList{QStringLiteral("shot.png"),
                                              QStringLiteral("SHOT.PNG")}
                               << false << false << QString();
}

void TestCloseAndDrop::dropOpensPngFilesAsOpenDoes() {
    QFETCH(QStringList, names);
    QFETCH(bool, taken);
    QFETCH(bool, opens);
    QFETCH(QString, notification);
    QTemporaryDir directory;
    writeFile(directory.filePath(QStringLiteral("shot.png")), solidPng({12, 9}, Qt::red));
    writeFile(directory.filePath(QStringLiteral("SHOT.PNG")), solidPng({12, 9}, Qt::red));
    writeFile(directory.filePath(QStringLiteral("fake.png")), "plain text");
    writeFile(directory.filePath(QStringLiteral("notes.txt")), solidPng({12, 9}, Qt::red));
    QStringList paths;
    for (const QString& name : names) {
        paths << directory.filePath(name);
    }

    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();

    // Drops on the editor screen itself, not on the canvas view.
    QCOMPARE(dropFiles(*app->screen(), paths), taken);
    if (opens) {
        QTRY_VERIFY(state.baseImage.has_value());
        // The dropped file becomes the open file, exactly as Open would make it.
        QCOMPARE(state.filePath, std::optional<QString>(paths.first()));
        QCOMPARE(state.baseImage->width(), 12);
        QVERIFY(!state.unsavedChanges);
    } else {
        // Nothing should happen, so there is no condition for QTRY; a fixed wait gives any load
        // time to show.
        QTest::qWait(100);
        QVERIFY(!state.baseImage);
    }
    // An empty expectation means no notification at all.
    if (notification.isEmpty()) {
        QVERIFY(app->screen()->currentNotification().isEmpty());
    } else {
        QTRY_VERIFY(app->screen()->currentNotification().startsWith(notification));
    }
}

void TestCloseAndDrop::dropOnADocumentJoinsIt_data() {
    QTest::addColumn<QString>("kind");
    // How many objects the drop should add; 0 means the drop is refused.
    QTest::addColumn<int>("objects");
    QTest::newRow("a jpeg file") << "jpeg file" << 1;
    QTest::newRow("two files") << "two files" << 2;
    QTest::newRow("png data from a browser") << "png data" << 1;
    QTest::newRow("bmp data") << "bmp data" << 1;
    QTest::newRow("text") << "text" << 0;
}

void TestCloseAndDrop::dropOnADocumentJoinsIt() {
    QFETCH(QString, kind);
    QFETCH(int, objects);
    QTemporaryDir directory;
    const QString opened = directory.filePath(QStringLiteral("opened.png"));
    // A 400 by 300 white picture is open, and a 40 by 20 red image is dropped onto it.
    writeFile(opened, solidPng({400, 300}, Qt::white));
    QImage small(40, 20, QImage::Format_RGB32);
    small.fill(QColor(200, 20, 20));
    const QString jpeg = directory.filePath(QStringLiteral("photo.jpg"));
    writeFile(jpeg, encoded(small, "JPEG"));
    const QString bmp = directory.filePath(QStringLiteral("paint.bmp"));
    writeFile(bmp, encoded(small, "BMP"));

    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();
    QVERIFY(QCoro::waitFor(state.openPath(opened)));
    // Waits for the fit so the view's mapping to the picture is final before the expected centre
    // is taken from it.
    QTRY_VERIFY(!state.pendingFit);
    QTest::qWait(50);
    // Unsaved work: joining throws nothing away, so nothing is asked.
    state.unsavedChanges = true;

    QMimeData data;
    if (kind == u"jpeg file") {
        data.setUrls({QUrl::fromLocalFile(jpeg)});
    } else if (kind == u"two files") {
        data.setUrls({QUrl::fromLocalFile(jpeg), QUrl::fromLocalFile(bmp)});
    } else if (kind == u"png data") {
        data.setData(QStringLiteral("image/png"), encoded(small, "PNG"));
    } else if (kind == u"bmp data") {
        data.setData(QStringLiteral("image/bmp"), encoded(small, "BMP"));
    } else {
        data.setText(QStringLiteral("words"));
    }
    // A point on the picture, a little up and left of the canvas's middle.
    CanvasView* view = app->screen()->canvasArea()->view();
    // An offset of (60, 40) from the view's centre still lands on the picture.
    const QPoint onView = view->rect().center() - QPoint(60, 40);
    // Where the dropped image should be centred, in picture coordinates.
    const QPointF expectedCentre = view->toImage(QPointF(onView));
    // The drop goes to the editor screen, so the point is mapped into its coordinates.
    const QPoint where = view->mapTo(app->screen(), onView);

    // The drop is accepted only when objects are expected.
    QCOMPARE(dropData(*app->screen(), data, where), objects > 0);
    if (objects == 0) {
        QTest::qWait(100);
        QVERIFY(state.objects.empty());
        return;
    }
    QTRY_COMPARE(state.objects.size(), std::size_t(objects));
    QVERIFY(!ModalCard::current());
    // Every object from one drop shares a single undo step, even with two files.
    QCOMPARE(state.undoStack.size(), std::size_t(1));
    // Joining keeps the open file's path and leaves the changes unsaved.
    QCOMPARE(state.filePath, std::optional<QString>(opened));
    QVERIFY(state.unsavedChanges);
    const DrawObjectPtr first = state.objects.front();
    QCOMPARE(first->type, ObjectType::image);
    QCOMPARE(first->text, QStringLiteral("Dropped Image"));
    // 40 by 20 picture pixels: the dropped image is placed at its own size.
    QCOMPARE(first->end - first->start, QPointF(40, 20));
    const QPointF centre = (first->start + first->end) / 2;
    // Only the first object's centre is checked against the drop point, to within 1e-6.
    QVERIFY2(std::abs(centre.x() - expectedCentre.x()) < 1e-6 &&
                 std::abs(centre.y() - expectedCentre.y()) < 1e-6,
             qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
    // The last added object ends up selected.
    QCOMPARE(state.selectedId, state.objects.back()->id);

    // One undo removes everything the drop added.
    QCoro::waitFor(state.undo());
    QVERIFY(state.objects.empty());
}

void TestCloseAndDrop::draggedOutPictureIsFlattened() {
    // Owned through a pointer so the state can be destroyed partway through the test.
    auto owned = std::make_unique<EditorScreenState>();
    EditorScreenState& state = *owned;
    state.baseImage = Raster(30, 20, 3, {10, 20, 30, 255});
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(2, 2),
                                                         QPointF(12, 12), palette::red, 2.0));
    // The expected pixels are the base with all objects burnt into a separate copy.
    Raster expected = state.baseImage->detachedCopy();
    state.rasterizeAllObjects(expected);

    const EditorScreenState::DragOutPicture first = state.pictureForDragOut();
    const std::optional<Raster> decoded = decodePng(first.png);
    QVERIFY(decoded);
    // The PNG handed to the drag carries the objects flattened into the base.
    QVERIFY(samePixels(*decoded, expected));
    QFile file(first.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file at the drag's path holds the same bytes as the PNG.
    QCOMPARE(file.readAll(), first.png);
    // The file is not readable by group or others.
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // Flattening happens only in the copy; the objects stay editable.
    QCOMPARE(state.objects.size(), std::size_t(1));

    // The next drag takes the place of the last one's file.
    const EditorScreenState::DragOutPicture second = state.pictureForDragOut();
    QVERIFY(!QFile::exists(first.path));
    QVERIFY(QFile::exists(second.path));
    // And the editor takes the last one away with it.
    owned.reset();
    // Destroying the state deletes the last drag file.
    QVERIFY(!QFile::exists(second.path));
}

QTEST_MAIN(TestCloseAndDrop)
#include "test_close_and_drop.moc"
