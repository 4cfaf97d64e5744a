/*
 * Tests flattenSelected, which burns the selected image object into the background raster. Each
 * test starts from a new EditorScreenState with a 30 by 20 white background and a fake UI that
 * records notifications. A test adds an object, awaits the coroutine with QCoro::waitFor, and then
 * checks the pixels, the object list, the selection, the undo stack, the unsaved flag and the
 * notifications. A flatten that goes ahead leaves one undo entry and one notification. A refused
 * flatten leaves all of these as they were.
 */
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "support/fake_editor_ui.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QTest>

// Lets ObjectType be a column in the data-driven test otherSelectionsDoNothing_data.
Q_DECLARE_METATYPE(ObjectType)

namespace {

// The one notification the tests expect after a flatten, whether or not the image bytes decode.
const QString flattenedMessage =
    QStringLiteral("Flattened to background \u2014 pixel tools can now edit it");

} // namespace

class TestFlatten : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void burnsTheImageAndRemovesIt();
    void undoBringsBackBackgroundAndObject();
    void undecodableImageIsRemovedWithoutPixels();
    void otherSelectionsDoNothing_data();
    void otherSelectionsDoNothing();
    void nothingWithoutSelectionBackgroundOrBytes();

private:
    DrawObjectPtr addImage(std::optional<QByteArray> bytes);
    // Recreated in init for each test, so no objects, undo entries or flags carry over from one
    // test to the next.
    std::unique_ptr<EditorScreenState> state;
    FakeEditorUi ui;
};

// The background is set before rebuildDisplay is awaited, so displayImage starts from the white
// picture that burnsTheImageAndRemovesIt later compares against.
void TestFlatten::init() {
    ui = FakeEditorUi();
    state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    state->setUp();
    state->baseImage = Raster(30, 20, 3, {255, 255, 255, 255});
    QCoro::waitFor(state->rebuildDisplay());
}

// Destroys the state after each test; init builds a new one.
void TestFlatten::cleanup() {
    state.reset();
}

// Adds an image object with corners (10.5, 4) and (4, 8) and selects it. std::nullopt gives an
// image that has no bytes. The pointer is returned so a test can compare its bytes after an undo.
DrawObjectPtr TestFlatten::addImage(std::optional<QByteArray> bytes) {
    auto object = std::make_shared<DrawObject>(ObjectType::image, QPointF(10.5, 4), QPointF(4, 8),
                                               palette::transparent, 3.0,
                                               QStringLiteral("Pasted Image"), std::move(bytes));
    state->objects.push_back(object);
    state->selectedId = object->id;
    return object;
}

void TestFlatten::burnsTheImageAndRemovesIt() {
    addImage(solidPng({3, 2}, QColor(0, 128, 255)));
    QCoro::waitFor(state->flattenSelected());
    // Rectangle (4, 4) to (10.5, 8): width round(6.5) = 7, height 4.
    QVERIFY(state->baseImage->pixel(4, 4) == (Rgba{0, 128, 255, 255}));
    // Columns 4 to 10 and rows 4 to 7 are covered, so (10, 7) is the last pixel inside the
    // rectangle.
    QVERIFY(state->baseImage->pixel(10, 7) == (Rgba{0, 128, 255, 255}));
    // One column past the right edge, and in the next check one row past the bottom, stay white.
    QVERIFY(state->baseImage->pixel(11, 7) == (Rgba{255, 255, 255, 255}));
    QVERIFY(state->baseImage->pixel(10, 8) == (Rgba{255, 255, 255, 255}));
    QCOMPARE(state->baseImage->channels(), 3);
    QVERIFY(state->objects.empty());
    // The selection is cleared because the selected object is gone.
    QVERIFY(!state->selectedId);
    QVERIFY(state->unsavedChanges);
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    // The display is rebuilt from the new background and compared as a 32-bit qRgb value.
    QCOMPARE(state->displayImage.pixel(4, 4), qRgb(0, 128, 255));
    QCOMPARE(ui.notifications, QStringList{flattenedMessage});
}

void TestFlatten::undoBringsBackBackgroundAndObject() {
    const DrawObjectPtr image = addImage(solidPng({3, 2}, Qt::black));
    QCoro::waitFor(state->flattenSelected());
    QCoro::waitFor(state->undo());
    // (5, 5) lies inside the burnt rectangle, so white here shows that the background came back.
    QVERIFY(state->baseImage->pixel(5, 5) == (Rgba{255, 255, 255, 255}));
    QCOMPARE(state->objects.size(), std::size_t(1));
    QCOMPARE(state->objects.front()->imageBytes, image->imageBytes);
    // Undo restores the object but not the selection.
    QVERIFY(!state->selectedId);
}

void TestFlatten::undecodableImageIsRemovedWithoutPixels() {
    addImage(QByteArray("not a picture"));
    QCoro::waitFor(state->flattenSelected());
    QVERIFY(state->objects.empty());
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    // Every one of the 600 background pixels must still be white.
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            QVERIFY(state->baseImage->pixel(x, y) == (Rgba{255, 255, 255, 255}));
        }
    }
    QCOMPARE(ui.notifications, QStringList{flattenedMessage});
    QCoro::waitFor(state->undo());
    QCOMPARE(state->objects.size(), std::size_t(1));
}

// Each type other than image, each given valid PNG bytes, so only the type can be why nothing
// happens.
void TestFlatten::otherSelectionsDoNothing_data() {
    QTest::addColumn<ObjectType>("type");
    QTest::newRow("line") << ObjectType::line;
    QTest::newRow("arrow") << ObjectType::arrow;
    QTest::newRow("rectangle") << ObjectType::rectangle;
    QTest::newRow("text") << ObjectType::text;
}

void TestFlatten::otherSelectionsDoNothing() {
    QFETCH(ObjectType, type);
    auto object = std::make_shared<DrawObject>(type, QPointF(1, 1), QPointF(9, 9), palette::red,
                                               3.0, QStringLiteral("t"), solidPng({3, 2}, Qt::red));
    state->objects.push_back(object);
    state->selectedId = object->id;
    QCoro::waitFor(state->flattenSelected());
    QCOMPARE(state->objects.size(), std::size_t(1));
    QCOMPARE(state->selectedId, object->id);
    QVERIFY(state->undoStack.empty());
    QVERIFY(!state->unsavedChanges);
    QVERIFY(ui.notifications.isEmpty());
}

// Three refusals in turn: no selection, an image without bytes, and no background. Nothing is
// removed, so all three objects remain.
void TestFlatten::nothingWithoutSelectionBackgroundOrBytes() {
    addImage(solidPng({3, 2}, Qt::red));
    state->selectedId.reset();
    QCoro::waitFor(state->flattenSelected());

    addImage(std::nullopt);
    QCoro::waitFor(state->flattenSelected());

    addImage(solidPng({3, 2}, Qt::red));
    state->baseImage.reset();
    QCoro::waitFor(state->flattenSelected());

    QCOMPARE(state->objects.size(), std::size_t(3));
    QVERIFY(state->undoStack.empty());
    QVERIFY(ui.notifications.isEmpty());
}

QTEST_MAIN(TestFlatten)
#include "test_flatten.moc"
