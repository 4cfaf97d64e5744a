// The automation bridge bound to a real editor state.
#include "core/draw_control.h"
#include "core/draw_object.h"
#include "core/editor_screen_state.h"
#include "support/fake_editor_ui.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using SummaryRows = QList<std::pair<QString, QVariant>>;
// Lets the ordered name/value list serve as a QTest data column.
Q_DECLARE_METATYPE(SummaryRows)

class TestDrawControl : public QObject {
    Q_OBJECT
private slots:
    void registryHoldsTheSixActionsInOrderAfterSetUp();
    void tearDownStopsTheRegistryThenReleasesTheView();
    void summaryReadsTheEditorInOrder_data();
    void summaryReadsTheEditorInOrder();
    void operationsActOnTheEditor();
};

// After setUp the registry holds exactly six actions, and actionNames lists them in this order.
void TestDrawControl::registryHoldsTheSixActionsInOrderAfterSetUp() {
    EditorScreenState state;
    state.setUp();
    AppControl& registry = state.control().control();
    const QStringList expected = {QStringLiteral("generate_image"), QStringLiteral("open"),
                                  QStringLiteral("save"),           QStringLiteral("save_as"),
                                  QStringLiteral("new_canvas"),     QStringLiteral("undo")};
    QCOMPARE(registry.actionNames(), expected);
    QCOMPARE(registry.actions.size(), 6);
    for (const QString& name : expected) {
        // Each action is stored under its own name.
        QCOMPARE(registry.actions.value(name).name, name);
    }
    // Built once: later uses see the same bridge and registry.
    QCOMPARE(&state.control(), &state.control());
    QCOMPARE(&state.control().control(), &registry);
}

// tearDown clears viewTransform at once, but the registry drops its transport and client only
// after events are processed.
void TestDrawControl::tearDownStopsTheRegistryThenReleasesTheView() {
    EditorScreenState state;
    state.setUp();
    AppControl& registry = state.control().control();
    QObject peer;
    // One QObject is set as both transport and client, so both pointers can be watched being
    // cleared.
    registry.transport = &peer;
    registry.client = &peer;
    state.tearDown();
    QVERIFY(!state.viewTransform);
    // Stopping was not waited for: the peers go once the loop has turned.
    QCOMPARE(registry.transport.data(), &peer);
    // QTRY_VERIFY spins the event loop until both are null or its timeout passes.
    QTRY_VERIFY(!registry.transport && !registry.client);
}

// The summary rows always come in the order file, canvas, objects, unsaved_changes, ai. File and
// canvas are null QVariants without a canvas, canvas reads "WxH", and ai is true only for a
// non-empty key.
void TestDrawControl::summaryReadsTheEditorInOrder_data() {
    QTest::addColumn<bool>("withCanvas");
    // "-" leaves apiKey untouched, so the third row can set an explicitly empty key and show that
    // it still counts as none.
    QTest::addColumn<QString>("apiKey"); // "-" for none
    QTest::addColumn<SummaryRows>("expected");
    const QVariant none;
    QTest::newRow("empty editor") << false << QStringLiteral("-")
                                  << SummaryRows{{QStringLiteral("file"), none},
                                                 {QStringLiteral("canvas"), none},
                                                 {QStringLiteral("objects"), 0},
                                                 {QStringLiteral("unsaved_changes"), false},
                                                 {QStringLiteral("ai"), false}};
    // Two objects give objects = 2, and a 1920×1080 raster gives the string "1920x1080".
    QTest::newRow("canvas, file, objects, key")
        << true << QStringLiteral("sk-test")
        << SummaryRows{{QStringLiteral("file"), QStringLiteral("/pictures/shot.png")},
                       {QStringLiteral("canvas"), QStringLiteral("1920x1080")},
                       {QStringLiteral("objects"), 2},
                       {QStringLiteral("unsaved_changes"), true},
                       {QStringLiteral("ai"), true}};
    QTest::newRow("empty key is no key")
        << true << QString()
        << SummaryRows{{QStringLiteral("file"), QStringLiteral("/pictures/shot.png")},
                       {QStringLiteral("canvas"), QStringLiteral("1920x1080")},
                       {QStringLiteral("objects"), 2},
                       {QStringLiteral("unsaved_changes"), true},
                       {QStringLiteral("ai"), false}};
}

void TestDrawControl::summaryReadsTheEditorInOrder() {
    QFETCH(bool, withCanvas);
    QFETCH(QString, apiKey);
    QFETCH(SummaryRows, expected);
    EditorScreenState state;
    state.setUp();
    if (withCanvas) {
        state.filePath = QStringLiteral("/pictures/shot.png");
        state.baseImage = Raster(1920, 1080, 3);
        state.objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(1, 1),
                                                             QPointF(50, 50), 0xFFF44336, 3.0));
        state.objects.push_back(std::make_shared<DrawObject>(ObjectType::text, QPointF(10, 10),
                                                             QPointF(10, 10), 0xFFF44336, 24.0,
                                                             QStringLiteral("hi")));
        state.unsavedChanges = true;
    }
    if (apiKey != QLatin1String("-")) {
        state.apiKey = apiKey;
    }
    const StateSummary summary = state.control().stateSummary();
    QCOMPARE(summary.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(summary[i].first, expected[i].first);
        // Nullness is checked on its own, and values are compared only when a value is expected.
        QCOMPARE(summary[i].second.isNull(), expected[i].second.isNull());
        if (!expected[i].second.isNull()) {
            QCOMPARE(summary[i].second, expected[i].second);
        }
    }
    // A fresh map each time; changing it changes nothing in the editor.
    StateSummary changed = state.control().stateSummary();
    // Index 2 is the objects row; writing 99 into the copy must not show in the next summary.
    changed[2].second = 99;
    QCOMPARE(state.control().stateSummary()[2].second, expected[2].second);
}

// Uses the bridge to open a file, undo, save to a new path and clear the canvas.
void TestDrawControl::operationsActOnTheEditor() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("in.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(solidPng({40, 30}, Qt::green));
    file.close();
    // The file has a .png name but text content, so opening it must fail.
    const QString notPng = directory.filePath(QStringLiteral("text.png"));
    QFile other(notPng);
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("not a picture");
    other.close();

    FakeEditorUi ui;
    EditorScreenState state;
    state.setUi(&ui);
    state.setUp();
    DrawControl& bridge = state.control();
    QVERIFY(!bridge.hasCanvas());
    // A failed open resolves to false and leaves the editor without a canvas.
    QVERIFY(!QCoro::waitFor(bridge.openPath(notPng)));
    QVERIFY(!bridge.hasCanvas());

    QVERIFY(QCoro::waitFor(bridge.openPath(path)));
    QVERIFY(bridge.hasCanvas());
    QCOMPARE(bridge.currentFilePath(), std::optional<QString>(path));
    // A freshly opened file starts with no unsaved changes.
    QVERIFY(!bridge.hasUnsavedChanges());

    // The snapshot is pushed before the rectangle is added, so undo returns to an empty object
    // list.
    state.pushUndo();
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(2, 2),
                                                         QPointF(20, 20), 0xFF2196F3, 3.0));
    state.unsavedChanges = true;
    QVERIFY(bridge.hasUnsavedChanges());
    QCoro::waitFor(bridge.undo());
    QVERIFY(state.objects.empty());

    const QString saved = directory.filePath(QStringLiteral("out.png"));
    // Saving writes the file, adopts the new path and clears the unsaved flag.
    QCoro::waitFor(bridge.saveTo(saved));
    QVERIFY(QFile::exists(saved));
    QCOMPARE(bridge.currentFilePath(), std::optional<QString>(saved));
    QVERIFY(!bridge.hasUnsavedChanges());

    // Clearing removes the canvas and the path together.
    bridge.clearCanvas();
    QVERIFY(!bridge.hasCanvas());
    QVERIFY(!bridge.currentFilePath());
    // Nothing was shown: the bridge's callers report for themselves.
    QVERIFY(ui.notifications.isEmpty());
}

QTEST_MAIN(TestDrawControl)
#include "test_draw_control.moc"
