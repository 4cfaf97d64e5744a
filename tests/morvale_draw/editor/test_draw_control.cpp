// The automation bridge bound to a real editor state.
#include "ai/ai_placement.h"
#include "core/draw_object.h"
#include "core/editor_error.h"
#include "editor/draw_control.h"
#include "editor/editor_screen_state.h"
#include "support/fake_editor_ui.h"
#include "support/local_http_server.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The message a generation failed with, or none. (QCoro::waitFor does not
// pass exceptions on, so they are caught inside a coroutine.)
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<double> generation) {
    // Awaits the generation inside the try, so an EditorError becomes its message; any other
    // exception is passed on.
    try {
        co_await generation;
    } catch (const EditorError& error) {
        co_return error.message();
    }
    co_return std::nullopt;
}
} // namespace

using SummaryRows = QList<std::pair<QString, QVariant>>;
// Needed for a QTest data column to hold the list of name and value pairs.
Q_DECLARE_METATYPE(SummaryRows)

class TestDrawControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void registryHoldsTheSixActionsInOrderAfterSetUp();
    void tearDownStopsTheRegistryThenReleasesTheView();
    void summaryReadsTheEditorInOrder_data();
    void summaryReadsTheEditorInOrder();
    void operationsActOnTheEditor();
    void generateImageSizesForCanvasAndShape_data();
    void generateImageSizesForCanvasAndShape();
    void generateImageWithoutAKeyAsksNothing();

private:
    // Stands in for the image service.
    std::unique_ptr<LocalHttpServer> service_;
};

// Runs once, so one local server serves every test; its address goes into OPENAI_BASE_URL, so the
// generation tests' requests reach it.
void TestDrawControl::initTestCase() {
    service_ = std::make_unique<LocalHttpServer>();
    qputenv("OPENAI_BASE_URL", service_->baseUrl().toUtf8());
}

void TestDrawControl::registryHoldsTheSixActionsInOrderAfterSetUp() {
    EditorScreenState state;
    // The registry is read only after setUp.
    state.setUp();
    AppControl& registry = state.control().control();
    const QStringList expected = {QStringLiteral("generate_image"), QStringLiteral("open"),
                                  QStringLiteral("save"),           QStringLiteral("save_as"),
                                  QStringLiteral("new_canvas"),     QStringLiteral("undo")};
    // The order of the names is part of what is checked, besides the count and that each entry
    // carries its own key as its name.
    QCOMPARE(registry.actionNames(), expected);
    QCOMPARE(registry.actions.size(), 6);
    for (const QString& name : expected) {
        QCOMPARE(registry.actions.value(name).name, name);
    }
    // Built once: later uses see the same bridge and registry.
    QCOMPARE(&state.control(), &state.control());
    QCOMPARE(&state.control().control(), &registry);
}

void TestDrawControl::tearDownStopsTheRegistryThenReleasesTheView() {
    EditorScreenState state;
    state.setUp();
    AppControl& registry = state.control().control();
    // Both registry peers point at one stack object that outlives the test's checks.
    QObject peer;
    registry.transport = &peer;
    registry.client = &peer;
    state.tearDown();
    // The view transform is released within tearDown itself.
    QVERIFY(!state.viewTransform);
    // Stopping was not waited for: the peers go once the loop has turned.
    QCOMPARE(registry.transport.data(), &peer);
    QTRY_VERIFY(!registry.transport && !registry.client);
}

void TestDrawControl::summaryReadsTheEditorInOrder_data() {
    QTest::addColumn<bool>("withCanvas");
    // "-" leaves apiKey unset, while an empty QString sets it to an empty key.
    QTest::addColumn<QString>("apiKey"); // "-" for none
    QTest::addColumn<SummaryRows>("expected");
    const QVariant none;
    // With no canvas, file and canvas are null QVariants.
    QTest::newRow("empty editor") << false << QStringLiteral("-")
                                  << SummaryRows{{QStringLiteral("file"), none},
                                                 {QStringLiteral("canvas"), none},
                                                 {QStringLiteral("objects"), 0},
                                                 {QStringLiteral("unsaved_changes"), false},
                                                 {QStringLiteral("ai"), false}};
    // The canvas value is width × height written as "1920x1080".
    QTest::newRow("canvas, file, objects, key")
        << true << QStringLiteral("sk-test")
        << SummaryRows{{QStringLiteral("file"), QStringLiteral("/pictures/shot.png")},
                       {QStringLiteral("canvas"), QStringLiteral("1920x1080")},
                       {QStringLiteral("objects"), 2},
                       {QStringLiteral("unsaved_changes"), true},
                       {QStringLiteral("ai"), true}};
    // An empty key counts as no key, so ai is false.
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
    // Only a row other than "-" assigns the key, the empty one included.
    if (apiKey != QLatin1String("-")) {
        state.apiKey = apiKey;
    }
    const StateSummary summary = state.control().stateSummary();
    // Rows are compared in order, first by name, then by whether the value is null, and only then
    // by the value itself.
    QCOMPARE(summary.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(summary[i].first, expected[i].first);
        QCOMPARE(summary[i].second.isNull(), expected[i].second.isNull());
        if (!expected[i].second.isNull()) {
            QCOMPARE(summary[i].second, expected[i].second);
        }
    }
    // A fresh map each time; changing it changes nothing in the editor.
    StateSummary changed = state.control().stateSummary();
    changed[2].second = 99;
    QCOMPARE(state.control().stateSummary()[2].second, expected[2].second);
}

void TestDrawControl::operationsActOnTheEditor() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("in.png"));
    QFile file(path);
    // A real 40 × 30 picture, next to a file that has a .png name but text inside.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(solidPng({40, 30}, Qt::green));
    file.close();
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
    // Opening the text file resolves to false and leaves the bridge without a canvas.
    QVERIFY(!QCoro::waitFor(bridge.openPath(notPng)));
    QVERIFY(!bridge.hasCanvas());

    QVERIFY(QCoro::waitFor(bridge.openPath(path)));
    QVERIFY(bridge.hasCanvas());
    QCOMPARE(bridge.currentFilePath(), std::optional<QString>(path));
    QVERIFY(!bridge.hasUnsavedChanges());

    // pushUndo before the change, as an edit does, so the following undo removes the rectangle.
    state.pushUndo();
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(2, 2),
                                                         QPointF(20, 20), 0xFF2196F3, 3.0));
    state.unsavedChanges = true;
    QVERIFY(bridge.hasUnsavedChanges());
    // A successful undo resolves to no message.
    QCOMPARE(QCoro::waitFor(bridge.undo()), std::nullopt);
    QVERIFY(state.objects.empty());

    const QString saved = directory.filePath(QStringLiteral("out.png"));
    // Saving makes the new file the current path and clears the unsaved flag.
    QCoro::waitFor(bridge.saveTo(saved));
    QVERIFY(QFile::exists(saved));
    QCOMPARE(bridge.currentFilePath(), std::optional<QString>(saved));
    QVERIFY(!bridge.hasUnsavedChanges());

    // Clearing drops both the canvas and the file path.
    bridge.clearCanvas();
    QVERIFY(!bridge.hasCanvas());
    QVERIFY(!bridge.currentFilePath());
    // Nothing was shown: the bridge's callers report for themselves.
    QVERIFY(ui.notifications.isEmpty());
}

void TestDrawControl::generateImageSizesForCanvasAndShape_data() {
    QTest::addColumn<QSize>("canvas");  // empty: no canvas
    QTest::addColumn<QString>("shape"); // empty: none
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QString>("size");
    QTest::newRow("wide on a square canvas")
        << QSize(1000, 1000) << QStringLiteral("wide") << false << QStringLiteral("1536x1024");
    QTest::newRow("no shape, square canvas")
        << QSize(1000, 1000) << QString() << true << QStringLiteral("1024x1024");
    QTest::newRow("no shape, 1.25:1 canvas")
        << QSize(1250, 1000) << QString() << false << QStringLiteral("1536x1024");
    QTest::newRow("no canvas") << QSize() << QString() << false << QStringLiteral("1024x1024");
}

void TestDrawControl::generateImageSizesForCanvasAndShape() {
    QFETCH(QSize, canvas);
    QFETCH(QString, shape);
    QFETCH(bool, transparent);
    QFETCH(QString, size);
    // The expected size string also sets what the fake service answers: "1536x1024" becomes 1536
    // and 1024.
    const QStringList sides = size.split(QLatin1Char('x'));
    const QSize answered(sides[0].toInt(), sides[1].toInt());
    // The server is shared by every test, so old requests are cleared and one answer is queued.
    service_->requests.clear();
    service_->enqueue(LocalHttpServer::imageAnswer(answered.width(), answered.height()));

    FakeEditorUi ui;
    EditorScreenState state;
    state.setUi(&ui);
    state.setUp();
    state.apiKey = QStringLiteral("sk-test-key");
    state.aiModel = QStringLiteral("gpt-image-1");
    state.aiQuality = QStringLiteral("medium");
    // An empty size means no canvas; the picture then arrives on a canvas of its own.
    if (!canvas.isEmpty()) {
        state.baseImage = Raster(canvas.width(), canvas.height(), 3);
    }
    const QString prompt = QStringLiteral("A lighthouse on a cliff at dusk, oil painting");
    const double price = QCoro::waitFor(state.control().generateImage(
        prompt, transparent, shape.isEmpty() ? std::nullopt : std::optional<QString>(shape)));

    // Exactly one request goes out, and its body is parsed as JSON.
    QCOMPARE(service_->requests.size(), 1);
    const QJsonObject request = QJsonDocument::fromJson(service_->requests.first().body).object();
    QCOMPARE(request.value(QStringLiteral("size")).toString(), size);
    QCOMPARE(request.value(QStringLiteral("model")).toString(), QStringLiteral("gpt-image-1"));
    QCOMPARE(request.value(QStringLiteral("quality")).toString(), QStringLiteral("medium"));
    // The framing sentence always follows the prompt; no template text comes first.
    const QString sent = request.value(QStringLiteral("prompt")).toString();
    QCOMPARE(sent, framedAIPrompt(prompt));
    QVERIFY(sent.startsWith(prompt) && sent.size() > prompt.size());
    // The "background" field is present only when a transparent picture is asked for.
    QCOMPARE(request.contains(QStringLiteral("background")), transparent);

    // The session cost starts at zero, so after one generation it equals that generation's price.
    QVERIFY(price > 0);
    QCOMPARE(state.sessionCost, price);
    QVERIFY(!state.generating);
    if (canvas.isEmpty()) {
        // The picture arrives on a new white canvas of its own size.
        QVERIFY(state.baseImage.has_value());
        QCOMPARE(QSize(state.baseImage->width(), state.baseImage->height()), answered);
    } else {
        // On a canvas the picture becomes one image object named by the first 30 characters of the
        // prompt, selected and marked unsaved.
        QCOMPARE(state.objects.size(), std::size_t(1));
        QCOMPARE(state.objects.back()->type, ObjectType::image);
        QCOMPARE(state.objects.back()->text, prompt.left(30));
        QCOMPARE(state.selectedId, std::optional<qint64>(state.objects.back()->id));
        QVERIFY(state.unsavedChanges);
    }
}

void TestDrawControl::generateImageWithoutAKeyAsksNothing() {
    service_->requests.clear();
    FakeEditorUi ui;
    EditorScreenState state;
    state.setUi(&ui);
    state.setUp();
    // The key is removed after setUp, so no key is present.
    state.apiKey.reset();
    state.baseImage = Raster(800, 600, 3);
    const std::optional<QString> failure = QCoro::waitFor(
        failureOf(state.control().generateImage(QStringLiteral("a cat"), false, std::nullopt)));
    // The failure is the exact message, raised before any object, notification or request.
    QCOMPARE(failure, std::optional<QString>(
                          QStringLiteral("no OpenAI key (Settings, or ~/.config/morvale/ai.env)")));
    QVERIFY(state.objects.empty());
    QVERIFY(!state.generating);
    QVERIFY(ui.notifications.isEmpty());
    // A 50 ms wait gives a stray request time to reach the server before the check that none came.
    QTest::qWait(50);
    QVERIFY(service_->requests.isEmpty());
}

QTEST_MAIN(TestDrawControl)
#include "test_draw_control.moc"
