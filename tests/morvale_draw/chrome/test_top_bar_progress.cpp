// The progress indicators of the top bar: they stand in for Save and the AI
// button without moving anything, and the AI one stops its generation.
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/spinner.h"
#include "chrome/top_bar.h"
#include "core/editor_error.h"
#include "editor/editor_screen_state.h"
#include "support/local_http_server.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Where every button of the bar sits, in the bar's coordinates.
QList<QPoint> buttonPlaces(TopBar* bar) {
    QList<QPoint> places;
    for (IconButton* button : bar->findChildren<IconButton*>()) {
        places << button->mapTo(bar, QPoint(0, 0));
    }
    return places;
}

// A click as a user makes it: at a place in the window, reaching whatever
// widget is there at that moment.
void clickAt(EditorScreen& screen, QWidget* target) {
    const QPoint place = target->mapTo(&screen, target->rect().center());
    QTest::mouseClick(screen.windowHandle(), Qt::LeftButton, Qt::NoModifier, place);
}

} // namespace

class TestTopBarProgress : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buttonsKeepTheirPlaces_data();
    void buttonsKeepTheirPlaces();
    void clickOnTheAiProgressCancels();

private:
    std::unique_ptr<EditorScreen> screen;
    QTemporaryDir home;
};

void TestTopBarProgress::init() {
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    screen = std::make_unique<EditorScreen>();
    screen->resize(1400, 800);
    screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
}

void TestTopBarProgress::cleanup() {
    screen.reset();
}

void TestTopBarProgress::buttonsKeepTheirPlaces_data() {
    QTest::addColumn<bool>("fileTask");
    QTest::newRow("a file task") << true;
    QTest::newRow("a generation") << false;
}

void TestTopBarProgress::buttonsKeepTheirPlaces() {
    QFETCH(bool, fileTask);
    EditorScreenState& state = screen->state();
    TopBar* bar = screen->topBar();
    const char* spinnerName = fileTask ? "fileProgress" : "aiProgress";
    auto* spinner = bar->findChild<Spinner*>(QLatin1String(spinnerName));
    QVERIFY(spinner);
    const QList<QPoint> before = buttonPlaces(bar);
    const auto setBusy = [&](bool busy) {
        if (fileTask) {
            state.fileTasks = busy ? 1 : 0;
        } else {
            state.generating = busy;
        }
        state.rebuild();
    };

    for (const bool busy : {true, false, true, false}) {
        setBusy(busy);
        // At once, before any posted layout runs: this is when a click
        // already on its way arrives.
        QCOMPARE(buttonPlaces(bar), before);
        QCOMPARE(spinner->isVisible(), busy);
        QTest::qWait(30);
        QCOMPARE(buttonPlaces(bar), before);
    }

    // A click on Rect right as the task ends selects Rect.
    setBusy(true);
    QTest::qWait(30);
    setBusy(false);
    clickAt(*screen, bar->toolButton(Tool::rectangle));
    QCOMPARE(state.tool, Tool::rectangle);
    setBusy(true);
    clickAt(*screen, bar->toolButton(Tool::text));
    QCOMPARE(state.tool, Tool::text);
    setBusy(false);
}

void TestTopBarProgress::clickOnTheAiProgressCancels() {
    LocalHttpServer server;
    qputenv("OPENAI_BASE_URL", server.baseUrl().toUtf8());
    CannedResponse held = LocalHttpServer::imageAnswer(8, 8);
    held.held = true;
    server.enqueue(held);
    EditorScreenState& state = screen->state();
    state.apiKey = QStringLiteral("sk-test");
    std::optional<QString> error;
    bool done = false;
    auto generate = [&]() -> QCoro::Task<> {
        try {
            co_await state.generateAndPlace(QStringLiteral("p"), QStringLiteral("gpt-image-1"),
                                            QStringLiteral("l"), QStringLiteral("high"),
                                            QStringLiteral("1024x1024"), false, true);
        } catch (const EditorError& failure) {
            error = failure.message();
        }
        done = true;
    };
    QCoro::Task<> running = generate();
    QTRY_COMPARE(server.requests.size(), 1);
    auto* spinner = screen->topBar()->findChild<Spinner*>(QStringLiteral("aiProgress"));
    QVERIFY(spinner->isVisible());
    QCOMPARE(spinner->toolTip(), QStringLiteral("Cancel AI generation (Esc)"));

    clickAt(*screen, spinner);
    QTRY_VERIFY_WITH_TIMEOUT(done, 1000);
    QCOMPARE(error, QStringLiteral("cancelled"));
    QCOMPARE(state.sessionCost, 0.0);
    QVERIFY(!state.generating);
    QVERIFY(!spinner->isVisible());
    QVERIFY(state.objects.empty());
    server.release(); // the late answer goes nowhere
    QTest::qWait(50);
    QVERIFY(state.objects.empty());
}

QTEST_MAIN(TestTopBarProgress)
#include "test_top_bar_progress.moc"
