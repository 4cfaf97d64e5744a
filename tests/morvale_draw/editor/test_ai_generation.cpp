/*
 * Tests the AI image path end to end against a local HTTP server that stands in for the OpenAI
 * endpoint. Each test gets a fresh EditorScreenState wired to a fake UI, with a temporary HOME and
 * a known key. The tests cover picking an image size from the canvas shape, building prompts from
 * presets, placing the picture, and costs that add up over a session. They also cover undo,
 * cutting the label, a missing key, failed or oversized answers, the generating flag and
 * cancelling with Escape. Tests that generate drive the coroutine through generate(), which turns
 * a thrown EditorError into a message.
 */
#include "ai/ai_placement.h"
#include "ai/ai_templates.h"
#include "core/editor_error.h"
#include "editor/editor_screen_state.h"
#include "raster/png_codec.h"
#include "support/fake_editor_ui.h"
#include "support/local_http_server.h"
#include "support/png_reader.h"

#include <QCoroTask>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <png.h>

namespace {

// Holds either the charged price of a finished generation or the message of the EditorError that
// ended it, so a test can compare both with QCOMPARE.
struct Result {
    std::optional<double> price;
    std::optional<QString> error;
};

// Awaits the task and catches only EditorError. Any other exception still leaves the coroutine, so
// a test that expects a message fails loudly instead.
QCoro::Task<Result> resultOf(QCoro::Task<double> task) {
    Result result;
    try {
        result.price = co_await task;
    } catch (const EditorError& error) {
        result.error = error.message();
    }
    co_return result;
}

// The framing text added to prompts that produce a transparent object. In composition_data these
// are Logo, Free Prompt and no preset, and it starts with two line breaks even when nothing was
// typed.
const QString framing = QStringLiteral("\n\nShow the whole subject, centered, with a clear margin "
                                       "on every side; nothing cut off by the edges of the image.");

// Looks up a preset by exact label with a linear scan of aiTemplates. It returns nullptr for a
// label the table lacks, so composition() can tell a typo in a row from a preset that is really
// absent.
const AITemplate* templateNamed(const char* label) {
    for (const AITemplate& preset : aiTemplates) {
        if (qstrcmp(preset.label, label) == 0) {
            return &preset;
        }
    }
    return nullptr;
}

} // namespace

class TestAiGeneration : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void sizeFor_data();
    void sizeFor();
    void composition_data();
    void composition();
    void placement_data();
    void placement();
    void undoReturnsToTheWhiteCanvas();
    void chargesAddUpInTheNotification();
    void labelIsCutTo30Units();
    void missingKeyFailsBeforeAnything();
    void failureLeavesTheDocumentAndClearsGenerating_data();
    void failureLeavesTheDocumentAndClearsGenerating();
    void generatingIsSetWhileTheRequestIsOut();
    void escapeCancelsAndChargesNothing();

private:
    // Blocking wrapper over generateAndPlace with a fixed prompt, model and size. Only the label,
    // the object flag and the quality change between calls.
    Result generate(QString label = QStringLiteral("a label"), bool asObject = true,
                    QString quality = QStringLiteral("low"));

    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<EditorScreenState> state;
    FakeEditorUi ui;
    // Created once per test object, so every test shares the same temporary home directory.
    QTemporaryDir home;
};

void TestAiGeneration::init() {
    // Points HOME at the empty temporary directory and clears XDG_CONFIG_HOME. Any key or settings
    // lookup under the user's config then finds nothing real.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    server = std::make_unique<LocalHttpServer>();
    // Every OpenAI request goes to the local server, which answers only what a test enqueues.
    qputenv("OPENAI_BASE_URL", server->baseUrl().toUtf8());
    // Replacing the fake UI clears the notifications and queued dialog answers left over from the
    // previous test.
    ui = FakeEditorUi();
    state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    state->setUp();
    // A non-empty key gets past the key check. missingKeyFailsBeforeAnything overrides it.
    state->apiKey = QStringLiteral("sk-test");
}

void TestAiGeneration::cleanup() {
    // The state is destroyed before the server, the reverse of the order they are created in init.
    state.reset();
    server.reset();
}

Result TestAiGeneration::generate(QString label, bool asObject, QString quality) {
    return QCoro::waitFor(resultOf(
        state->generateAndPlace(QStringLiteral("prompt"), QStringLiteral("gpt-image-1-mini"), label,
                                quality, QStringLiteral("1024x1024"), true, asObject)));
}

void TestAiGeneration::sizeFor_data() {
    QTest::addColumn<std::optional<int>>("width");
    QTest::addColumn<std::optional<int>>("height");
    QTest::addColumn<std::optional<QString>>("shape");
    QTest::addColumn<QString>("size");
    using W = std::optional<int>;
    using S = std::optional<QString>;
    // The width/height ratio picks the shape. At 1.25 or above it is landscape, at 0.8 or below it
    // is portrait, and between those it is square. For example, 1249/1000 = 1.249 stays square.
    QTest::newRow("ratio exactly 1.25") << W(1250) << W(1000) << S() << "1536x1024";
    QTest::newRow("ratio just below 1.25") << W(1249) << W(1000) << S() << "1024x1024";
    QTest::newRow("ratio exactly 0.8") << W(800) << W(1000) << S() << "1024x1536";
    QTest::newRow("ratio just above 0.8") << W(801) << W(1000) << S() << "1024x1024";
    // A zero width gives square rather than portrait, even though 0/1000 is below 0.8.
    QTest::newRow("zero width") << W(0) << W(1000) << S() << "1024x1024";
    QTest::newRow("no height") << W(3000) << W() << S() << "1024x1024";
    QTest::newRow("nothing") << W() << W() << S() << "1024x1024";
    // A named shape overrides the canvas ratio. An unknown or empty name falls back to square, not
    // to the ratio.
    QTest::newRow("tall whatever the canvas") << W(3000) << W(100) << S("tall") << "1024x1536";
    QTest::newRow("wide") << W() << W() << S("wide") << "1536x1024";
    QTest::newRow("square") << W(100) << W(3000) << S("square") << "1024x1024";
    QTest::newRow("unknown shape") << W(3000) << W(100) << S("panorama") << "1024x1024";
    QTest::newRow("empty shape") << W(100) << W(3000) << S("") << "1024x1024";
}

void TestAiGeneration::sizeFor() {
    QFETCH(std::optional<int>, width);
    QFETCH(std::optional<int>, height);
    QFETCH(std::optional<QString>, shape);
    QFETCH(QString, size);
    QCOMPARE(aiSizeFor(width, height, shape), size);
}

void TestAiGeneration::composition_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<bool>("asObject");
    // Each row checks the prompt, the size, the transparency and the object flag. The label must
    // always equal the typed text exactly.
    QTest::newRow("Logo, nothing typed")
        << "Logo"
        << ""
        << QStringLiteral("Minimal vector-style logo on transparent background, clean edges, "
                          "professional. ") +
               framing
        << "1024x1024" << true << true;
    QTest::newRow("Web Hero, typed")
        << "Web Hero"
        << "a bakery"
        << "Website hero banner, professional photography style, subtle, leave text space on "
           "left. a bakery"
        << "1536x1024" << false << false;
    QTest::newRow("Free Prompt, nothing typed") << "Free Prompt"
                                                << "" << framing << "1024x1024" << true << true;
    QTest::newRow("Free Prompt, typed")
        << "Free Prompt"
        << "a fox" << QStringLiteral("a fox") + framing << "1024x1024" << true << true;
    QTest::newRow("no template, line breaks kept")
        << ""
        << "a fox\nin snow" << QStringLiteral("a fox\nin snow") + framing << "1024x1024" << true
        << true;
    // Blank input is not trimmed. The two typed spaces follow the preset's own trailing space,
    // giving three.
    QTest::newRow("Pattern keeps blanks as typed")
        << "Pattern"
        << "  "
        << "Seamless repeating pattern, tileable in all directions.   "
        << "1024x1024" << false << false;
}

void TestAiGeneration::composition() {
    QFETCH(QString, preset);
    QFETCH(QString, typed);
    QFETCH(QString, prompt);
    QFETCH(QString, size);
    QFETCH(bool, transparent);
    QFETCH(bool, asObject);
    GenerateChoice choice;
    // An empty preset name means no template at all. This differs from the Free Prompt preset,
    // though both give the same request in these rows.
    choice.aiTemplate = preset.isEmpty() ? nullptr : templateNamed(preset.toUtf8().constData());
    QVERIFY(preset.isEmpty() || choice.aiTemplate);
    choice.prompt = typed;
    const GenerationRequest request = composeGeneration(choice);
    QCOMPARE(request.prompt, prompt);
    QCOMPARE(request.size, size);
    QCOMPARE(request.transparent, transparent);
    QCOMPARE(request.asObject, asObject);
    QCOMPARE(request.label, typed);
}

void TestAiGeneration::placement_data() {
    QTest::addColumn<QSize>("canvas"); // empty: no canvas
    QTest::addColumn<QSize>("image");
    QTest::addColumn<bool>("asObject");
    QTest::addColumn<QRectF>("rect");
    // As an object, the picture fills 0.6 of the canvas's limiting side, centred. Here 0.6 × 1000
    // = 600, so the rect is 600×600 around (1000, 500), from (700, 200) to (1300, 800).
    QTest::newRow("0.6 of a wide canvas") << QSize(2000, 1000) << QSize(1024, 1024) << true
                                          << QRectF(QPointF(700, 200), QPointF(1300, 800));
    // Not as an object, it is scaled to fit the whole canvas: 1000×1000, centred on the 2000-wide
    // canvas.
    QTest::newRow("fitted when not an object") << QSize(2000, 1000) << QSize(1024, 1024) << false
                                               << QRectF(QPointF(500, 0), QPointF(1500, 1000));
    // Here width limits. 0.6 × 1000 = 600 wide and 600 × 1024/1536 = 400 high, centred at (500,
    // 1500).
    QTest::newRow("wide picture on a tall canvas")
        << QSize(1000, 3000) << QSize(1536, 1024) << true
        << QRectF(QPointF(200, 1300), QPointF(800, 1700));
    // With no canvas, one is made at the picture's size, and the picture covers it at (0, 0)
    // whatever the object flag.
    QTest::newRow("no canvas, as object")
        << QSize() << QSize(1536, 1024) << true << QRectF(QPointF(0, 0), QPointF(1536, 1024));
    QTest::newRow("no canvas, not an object")
        << QSize() << QSize(1024, 1536) << false << QRectF(QPointF(0, 0), QPointF(1024, 1536));
}

void TestAiGeneration::placement() {
    QFETCH(QSize, canvas);
    QFETCH(QSize, image);
    QFETCH(bool, asObject);
    QFETCH(QRectF, rect);
    if (!canvas.isEmpty()) {
        state->baseImage = Raster(canvas.width(), canvas.height(), 4, {10, 20, 30, 255});
        // Builds the display for the canvas up front, as the editor would have done before a
        // generation.
        QCoro::waitFor(state->rebuildDisplay());
    }
    // Starts from a drawing tool so the later check can show that generation switches to select.
    state->tool = Tool::rectangle;
    // The global id counter is read first. The new object must take exactly this id and advance
    // the counter by one.
    const qint64 expectedId = nextObjectId;
    server->enqueue(LocalHttpServer::imageAnswer(image.width(), image.height()));

    const Result result = generate(QStringLiteral("a label"), asObject);
    QCOMPARE(result.error, std::nullopt);
    QCOMPARE(result.price, 0.005);

    // A missing canvas becomes a white three-channel one the picture's size.
    QVERIFY(state->baseImage);
    const QSize expectedCanvas = canvas.isEmpty() ? image : canvas;
    QCOMPARE(QSize(state->baseImage->width(), state->baseImage->height()), expectedCanvas);
    if (canvas.isEmpty()) {
        QCOMPARE(state->baseImage->channels(), 3);
        QCOMPARE(state->baseImage->pixel(0, 0), (Rgba{255, 255, 255, 255}));
        QCOMPARE(state->baseImage->pixel(image.width() - 1, image.height() - 1),
                 (Rgba{255, 255, 255, 255}));
        QVERIFY(state->pendingFit);
        QVERIFY(!state->displayImage.isNull());
    }

    QCOMPARE(state->objects.size(), std::size_t(1));
    const DrawObjectPtr& object = state->objects.back();
    QCOMPARE(object->type, ObjectType::image);
    QCOMPARE(QRectF(object->start, object->end), rect);
    QCOMPARE(object->id, expectedId);
    QCOMPARE(nextObjectId, expectedId + 1);
    QCOMPARE(object->color, QRgb(0));
    QCOMPARE(object->size, 3.0);
    QCOMPARE(object->text, QStringLiteral("a label"));
    QCOMPARE(object->uiImage.size(), image);
    // The object keeps its own PNG encoding of the decoded picture.
    const std::optional<Raster> kept = decodePng(*object->imageBytes);
    QVERIFY(kept);
    QCOMPARE(QSize(kept->width(), kept->height()), image);
    // Must match the pixel served by imageAnswer. This shows the bytes kept on the object are a
    // faithful re-encoding of the decoded answer.
    QCOMPARE(kept->pixel(1, 1), (Rgba{30, 144, 255, 200}));

    QCOMPARE(state->selectedId, object->id);
    QCOMPARE(state->tool, Tool::select);
    QVERIFY(state->unsavedChanges);
    QVERIFY(!state->generating);
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    // The whole generation, including any canvas it created, must form exactly one undo step and
    // produce exactly one notification.
    QCOMPARE(ui.notifications, QStringList{"Generated! $0.005 (session: $0.005)"});
}

void TestAiGeneration::undoReturnsToTheWhiteCanvas() {
    server->enqueue(LocalHttpServer::imageAnswer(64, 32));
    QCOMPARE(generate().error, std::nullopt);
    // Undoing removes the picture but keeps the white 64×32 canvas made for it. The undo stack
    // ends empty, so both were one step.
    QCoro::waitFor(state->undo());
    QVERIFY(state->objects.empty());
    QVERIFY(state->baseImage);
    QCOMPARE(state->baseImage->width(), 64);
    QCOMPARE(state->baseImage->pixel(31, 15), (Rgba{255, 255, 255, 255}));
    QVERIFY(state->undoStack.empty());
}

void TestAiGeneration::chargesAddUpInTheNotification() {
    // Only one answer is queued, yet three generations must succeed. The test relies on that
    // single answer serving every request.
    server->enqueue(LocalHttpServer::imageAnswer(16, 16));
    QCOMPARE(generate(QStringLiteral("one"), true, QStringLiteral("low")).price, 0.005);
    QCOMPARE(generate(QStringLiteral("two"), true, QStringLiteral("medium")).price, 0.011);
    // A pair the price table does not know costs the default.
    QCOMPARE(generate(QStringLiteral("three"), true, QStringLiteral("ultra")).price, 0.005);
    // The session total adds up: 0.005 + 0.011 = 0.016, then + 0.005 = 0.021.
    QCOMPARE(ui.notifications, (QStringList{"Generated! $0.005 (session: $0.005)",
                                            "Generated! $0.011 (session: $0.016)",
                                            "Generated! $0.005 (session: $0.021)"}));
    QCOMPARE(state->objects.size(), std::size_t(3));
    QCOMPARE(state->selectedId, state->objects.back()->id);
}

void TestAiGeneration::labelIsCutTo30Units() {
    server->enqueue(LocalHttpServer::imageAnswer(8, 8));
    const QString thirty = QStringLiteral("123456789012345678901234567890");
    QCOMPARE(generate(thirty).error, std::nullopt);
    QCOMPARE(state->objects.back()->text, thirty);
    QCOMPARE(generate(thirty + QStringLiteral("X")).error, std::nullopt);
    QCOMPARE(state->objects.back()->text, thirty);
    // Counted in UTF-16 units: the emoji at 29-30 stays whole, the next goes.
    const QString emoji = QString(28, QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600");
    QCOMPARE(generate(emoji).error, std::nullopt);
    QCOMPARE(state->objects.back()->text, emoji.left(30));
}

void TestAiGeneration::missingKeyFailsBeforeAnything() {
    // An absent key and an empty key must both fail the same way.
    for (const std::optional<QString>& key :
         {std::optional<QString>(), std::optional<QString>("")}) {
        state->apiKey = key;
        QSignalSpy rebuilds(state.get(), &EditorScreenState::changed);
        const Result result = generate();
        QCOMPARE(result.error,
                 QStringLiteral("no OpenAI key (Settings, or ~/.config/morvale/ai.env)"));
        // No changed signal may be emitted: the check happens before the generating flag or
        // anything else is touched.
        QCOMPARE(rebuilds.size(), 0);
    }
    QCOMPARE(server->requests.size(), 0);
    QVERIFY(!state->baseImage);
    QCOMPARE(state->sessionCost, 0.0);
}

void TestAiGeneration::failureLeavesTheDocumentAndClearsGenerating_data() {
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<QString>("error");
    CannedResponse refused;
    refused.status = 401;
    refused.body = "{\"error\": \"bad key\"}";
    CannedResponse noPicture;
    // A well-formed answer whose base64 data is plain text rather than an image, so decoding must
    // fail.
    noPicture.body = R"({"data":[{"b64_json":")" + QByteArray("plain text").toBase64() + "\"}]}";
    QTest::newRow("service error") << refused << "OpenAI API error 401: {\"error\": \"bad key\"}";
    QTest::newRow("not a picture") << noPicture << "the AI image could not be decoded";
    // 12000 x 12000 in a few hundred kilobytes: refused from its header, before
    // any of it is decoded, and not charged.
    const QByteArray bomb = pngSignature() + pngHeaderChunk(12000, 12000, 8, PNG_COLOR_TYPE_RGBA) +
                            pngChunk("IDAT", zlibCompressed(QByteArray(512 * 1024, '\0'))) +
                            pngChunk("IEND", {});
    CannedResponse huge;
    huge.body = R"({"data":[{"b64_json":")" + bomb.toBase64() + "\"}]}";
    QTest::newRow("a picture far over the size asked for")
        << huge
        << "the picture in the OpenAI answer is 12000 × 12000 pixels, far larger than the 1024 × "
           "1024 asked for";
}

void TestAiGeneration::failureLeavesTheDocumentAndClearsGenerating() {
    QFETCH(CannedResponse, response);
    QFETCH(QString, error);
    server->enqueue(response);
    QSignalSpy rebuilds(state.get(), &EditorScreenState::changed);
    const Result result = generate();
    QCOMPARE(result.error, error);
    QVERIFY(!state->generating);
    // At least two change notifications must still go out on failure, even though nothing lands in
    // the document.
    QVERIFY(rebuilds.size() >= 2);
    QVERIFY(!state->baseImage);
    QVERIFY(state->objects.empty());
    QVERIFY(state->undoStack.empty());
    QCOMPARE(state->sessionCost, 0.0);
    // A failed generation leaves no canvas, object, undo entry, cost, unsaved flag or message.
    QVERIFY(!state->unsavedChanges);
    QVERIFY(ui.notifications.isEmpty());
}

void TestAiGeneration::generatingIsSetWhileTheRequestIsOut() {
    CannedResponse held = LocalHttpServer::imageAnswer(8, 8);
    // The server keeps this answer back until release(), so the request stays open while the test
    // inspects the state.
    held.held = true;
    server->enqueue(held);
    QCoro::Task<Result> task = resultOf(state->generateAndPlace(
        QStringLiteral("p"), QStringLiteral("gpt-image-1"), QStringLiteral("l"),
        QStringLiteral("high"), QStringLiteral("1024x1024"), false, true));
    // The flag is already set as soon as the coroutine is started, before the server has even seen
    // the request.
    QVERIFY(state->generating);
    QTRY_COMPARE(server->requests.size(), 1);
    QVERIFY(state->generating);
    // The user keeps editing meanwhile: the picture lands on the canvas that
    // exists when it arrives.
    state->baseImage = Raster(100, 50, 3);
    QCoro::waitFor(state->rebuildDisplay());
    server->release();
    const Result result = QCoro::waitFor(std::move(task));
    // The expected charge for the high-quality gpt-image-1 call made above.
    QCOMPARE(result.price, 0.167);
    QVERIFY(!state->generating);
    QCOMPARE(QRectF(state->objects.back()->start, state->objects.back()->end),
             QRectF(QPointF(35, 10), QPointF(65, 40)));
}

void TestAiGeneration::escapeCancelsAndChargesNothing() {
    // An answer that trickles in and would take minutes to end.
    CannedResponse drip = LocalHttpServer::imageAnswer(8, 8);
    // The answer is padded with 1000 bytes sent one every 100 ms. The wait below lets the download
    // actually be in progress when Escape arrives.
    drip.fillBytes = 1000;
    drip.dripMs = 100;
    server->enqueue(drip);
    // showGenerateDialog takes this queued choice from the fake UI as if the user had filled in
    // the dialog.
    ui.generateAnswers.push_back(GenerateChoice{nullptr, QStringLiteral("a cat"),
                                                QStringLiteral("gpt-image-1"),
                                                QStringLiteral("high")});
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await state->showGenerateDialog();
        done = true;
    };
    QCoro::Task<> running = run();
    QTRY_COMPARE(server->requests.size(), 1);
    QVERIFY(state->generating);
    QTest::qWait(250);

    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // A true return means the editor consumed Escape to cancel the running generation.
    QVERIFY(state->handleKeyEvent(escape));
    QTRY_VERIFY_WITH_TIMEOUT(done, 1000);
    // Cancelling must close the connection from the client side, not just ignore the rest of the
    // answer.
    QTRY_COMPARE_WITH_TIMEOUT(server->closedByClient, 1, 1000);
    QVERIFY(!state->generating);
    QCOMPARE(state->sessionCost, 0.0);
    QVERIFY(!state->baseImage);
    QVERIFY(state->objects.empty());
    QVERIFY(state->undoStack.empty());
    // Stopped on purpose: no failure to report.
    QVERIFY(ui.notifications.isEmpty());

    // Escape with nothing running is left to the rest of the editor, and
    // the next generation runs to its end.
    QVERIFY(!state->handleKeyEvent(escape));
    // The cancelled run must not leave the state stuck: a fresh request is charged and placed
    // normally.
    server->enqueue(LocalHttpServer::imageAnswer(8, 8));
    QCOMPARE(generate().price, 0.005);
    QCOMPARE(state->objects.size(), std::size_t(1));
}

QTEST_MAIN(TestAiGeneration)
#include "test_ai_generation.moc"
