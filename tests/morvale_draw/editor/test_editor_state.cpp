/*
 * Checks the EditorScreenState lifecycle and its small bookkeeping: the defaults of a new state,
 * finding the selected object by id, recording zoom from the view transform, attaching in setUp
 * and detaching in tearDown, one-shot post-frame callbacks, and notifications that reach the ui
 * only while attached. Most tests build a state on the stack without a ui.
 */
#include "editor/editor_screen_state.h"
#include "support/fake_editor_ui.h"

#include <QSignalSpy>
#include <QTest>

class TestEditorState : public QObject {
    Q_OBJECT
private slots:
    void startsWithTheDefaults();
    void selectedObjectFollowsTheId();
    void zoomIsRecordedOnlyBeyondTheThreshold();
    void tearDownStopsListeningAndDetaches();
    void postFrameCallbacksRunOnceAfterTheNextFrame();
    void notificationsNeedAnAttachedScreen();
};

// Before setUp a state already has an identity view transform and default tool settings, but it is
// not attached.
void TestEditorState::startsWithTheDefaults() {
    EditorScreenState state;
    QVERIFY(!state.filePath);
    QVERIFY(!state.baseImage);
    QVERIFY(state.displayImage.isNull());
    QVERIFY(state.objects.empty());
    QVERIFY(!state.selectedId);
    QVERIFY(state.undoStack.empty() && state.redoStack.empty());
    QCOMPARE(state.tool, Tool::select);
    QCOMPARE(state.brushSize, 30.0);
    QCOMPARE(state.blurStrength, 10.0);
    QCOMPARE(state.color, QRgb(0xFFF44336));
    QCOMPARE(state.pixelSize, 10);
    QCOMPARE(state.strokeWidth, 3.0);
    QVERIFY(!state.unsavedChanges);
    QVERIFY(!state.apiKey);
    QCOMPARE(state.aiModel, QStringLiteral("gpt-image-1-mini"));
    QCOMPARE(state.aiQuality, QStringLiteral("low"));
    QVERIFY(!state.generating);
    QCOMPARE(state.sessionCost, 0.0);
    QVERIFY(state.viewTransform);
    QVERIFY(state.viewTransform->value().isIdentity());
    QCOMPARE(state.zoom, 1.0);
    QVERIFY(!state.viewportSize);
    QVERIFY(!state.pendingFit);
    QVERIFY(!state.hoverPosition);
    QVERIFY(!state.dragStart && !state.dragCurrent && !state.dragAnchor && !state.activeHandle);
    QVERIFY(!state.lastBrushPoint);
    QVERIFY(!state.rebuildScheduled && !state.rebuildInProgress);
    QVERIFY(!state.attached());
}

void TestEditorState::selectedObjectFollowsTheId() {
    EditorScreenState state;
    QVERIFY(!state.selectedObject());
    auto first = std::make_shared<DrawObject>(ObjectType::line, QPointF(), QPointF(1, 1), 0u, 1);
    auto second = std::make_shared<DrawObject>(ObjectType::line, QPointF(), QPointF(2, 2), 0u, 1);
    state.objects = {first, second};
    state.selectedId = second->id;
    QCOMPARE(state.selectedObject(), second);
    // An id that names no object gives null rather than some other object.
    state.selectedId = second->id + 1000; // names no object
    QVERIFY(!state.selectedObject());
}

void TestEditorState::zoomIsRecordedOnlyBeyondTheThreshold() {
    EditorScreenState state;
    state.setUp();
    QSignalSpy rebuilds(&state, &EditorScreenState::changed);
    // A scale change of 0.0005 is ignored: zoom stays 1.0 and no changed signal goes out. 1.25 is
    // recorded with one signal.
    state.viewTransform->set(1.0005, QPointF(3, 4));
    QCOMPARE(state.zoom, 1.0);
    QCOMPARE(rebuilds.count(), 0);
    state.viewTransform->set(1.25, QPointF(3, 4));
    QCOMPARE(state.zoom, 1.25);
    QCOMPARE(rebuilds.count(), 1);
    state.viewTransform->set(1.25, QPointF(50, 60)); // a pan keeps the scale
    QCOMPARE(rebuilds.count(), 1);
}

void TestEditorState::tearDownStopsListeningAndDetaches() {
    EditorScreenState state;
    state.setUp();
    QVERIFY(state.attached());
    // A QPointer observes the transform, so its release can be seen.
    QPointer<ViewTransform> transform(state.viewTransform.get());
    state.tearDown();
    QVERIFY(!state.attached());
    QVERIFY(!transform); // released
    state.tearDown();    // a second call changes nothing
    QVERIFY(!state.attached());
}

void TestEditorState::postFrameCallbacksRunOnceAfterTheNextFrame() {
    EditorScreenState state;
    int runs = 0;
    // The inner callback is queued while the outer one runs, so it waits for the second frame. The
    // counts go 1, then 11, then stay at 11, because each callback runs once.
    state.addPostFrameCallback([&] {
        ++runs;
        // Queued while running: waits for the following frame.
        state.addPostFrameCallback([&] { runs += 10; });
    });
    QCOMPARE(runs, 0);
    state.frameDrawn();
    QCOMPARE(runs, 1);
    state.frameDrawn();
    QCOMPARE(runs, 11);
    state.frameDrawn();
    QCOMPARE(runs, 11);
}

void TestEditorState::notificationsNeedAnAttachedScreen() {
    FakeEditorUi ui;
    auto state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    // Sent before setUp, so it is not shown.
    state->notify(QStringLiteral("before set-up"));
    state->setUp();
    state->notify(QStringLiteral("shown"));
    QPointer<EditorScreenState> guard(state.get());
    // stillAttached is true only between setUp and tearDown; it stays false once the state is
    // deleted and the guard becomes null.
    QVERIFY(stillAttached(guard));
    state->tearDown();
    QVERIFY(!stillAttached(guard));
    state->notify(QStringLiteral("after tear-down"));
    state.reset();
    QVERIFY(!stillAttached(guard));
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("shown")});
}

QTEST_GUILESS_MAIN(TestEditorState)
#include "test_editor_state.moc"
