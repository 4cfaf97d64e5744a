// Pictures up to the pixel limit, brought in every way on the real window:
// opened, pasted through the X11 clipboard and generated. Each works, and
// the window keeps answering while it is read, decoded and converted.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "editor/editor_screen_state.h"
#include "raster/picture_limits.h"
#include "support/desktop_tools.h"
#include "support/large_png.h"
#include "support/local_http_server.h"
#include "support/ui_probe.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

const QString xclip = QStringLiteral("xclip");

} // namespace

class TestLargePicturesX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void open_data();
    void open();
    void paste_data();
    void paste();
    void generated_data();
    void generated();

private:
    void sizes();
    EditorScreenState& state() { return app->screen()->state(); }
    QString notification() { return app->screen()->currentNotification(); }
    void useSmallCanvas();
    // Runs `task` to its end while a probe watches the UI thread; empty
    // when the window kept answering, else what the probe saw.
    template <typename Task> QString runWatched(Task task, const char* what);
    // Copies the picture with the window watched; the PNG the clipboard
    // then holds.
    QByteArray copyWatched();

    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<QMainWindow> window;
    DrawApp* app = nullptr;
    QTemporaryDir home;
};

void TestLargePicturesX11::initTestCase() {
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    QVERIFY2(!QStandardPaths::findExecutable(xclip).isEmpty(), "xclip is not installed");
}

void TestLargePicturesX11::init() {
    runtime = std::make_unique<PrivateRuntime>();
    server = std::make_unique<LocalHttpServer>();
    qputenv("OPENAI_BASE_URL", server->baseUrl().toUtf8());
    window = std::make_unique<QMainWindow>();
    window->resize(1200, 800);
    app = new DrawApp(*window, {});
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    state().apiKey = QStringLiteral("sk-test");
}

void TestLargePicturesX11::cleanup() {
    window.reset();
    app = nullptr;
    server.reset();
    runtime.reset();
}

void TestLargePicturesX11::sizes() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::newRow("35 MP") << 8000 << 4375 << 3;
    QTest::newRow("35 MP with alpha") << 8000 << 4375 << 4;
    // Three 8K screens side by side. Minutes under the sanitizers, so that
    // build leaves it to the ordinary one.
#ifndef MORVALE_TEST_SANITIZED
    QTest::newRow("99 MP") << 23040 << 4320 << 3;
#endif
}

void TestLargePicturesX11::useSmallCanvas() {
    state().baseImage = Raster(1920, 1080, 3);
    QCoro::waitFor(state().rebuildDisplay());
}

template <typename Task> QString TestLargePicturesX11::runWatched(Task task, const char* what) {
    QElapsedTimer clock;
    clock.start();
    UiProbe probe;
    QCoro::waitFor(std::move(task));
    // The window then paints what came in.
    QTest::qWait(300);
    probe.stop();
    qInfo("%s %s: %lld ms; %s", what, QTest::currentDataTag(), clock.elapsed(),
          qPrintable(probe.summary()));
    return probe.withinLimits() ? QString() : probe.summary();
}

QByteArray TestLargePicturesX11::copyWatched() {
    const QString slow = runWatched(state().copyToClipboard(), "copy");
    if (!slow.isEmpty()) {
        qWarning("copy: %s", qPrintable(slow));
        return {};
    }
    if (notification() != QStringLiteral("Copied to clipboard")) {
        qWarning("copy: %s", qPrintable(notification()));
        return {};
    }
    const ToolRun get =
        runTool(xclip, {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                        QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-o")});
    return get.exitCode == 0 ? get.output : QByteArray();
}

namespace {

// The size a PNG's header gives, read without decoding the picture.
QSize pngHeaderSize(const QByteArray& png) {
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n")) {
        return {};
    }
    auto field = [&](int at) {
        return int(quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16 |
                   quint32(quint8(png[at + 2])) << 8 | quint32(quint8(png[at + 3])));
    };
    return {field(16), field(20)};
}

} // namespace

void TestLargePicturesX11::open_data() {
    sizes();
#ifndef MORVALE_TEST_SANITIZED
    // As many pixels as allowed, in the tallest shape: a row apiece.
    QTest::newRow("1 x 150000000") << 1 << int(maxPicturePixels) << 3;
#endif
}

void TestLargePicturesX11::open() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    QVERIFY(pictureSizeAllowed(width, height));
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("large.png"));
    writeFileBytes(path, largeSolidPng(width, height, channels));

    const QString slow = runWatched(state().openChosenFile(path), "open");
    QVERIFY2(notification().isEmpty(), qPrintable(notification()));
    QVERIFY(state().baseImage);
    QCOMPARE(state().baseImage->width(), width);
    QCOMPARE(state().baseImage->height(), height);
    QCOMPARE(state().baseImage->channels(), channels);
    QCOMPARE(state().displayImage.size(), QSize(width, height));
    QCOMPARE(state().fileTasks, 0);
    QVERIFY2(slow.isEmpty(), qPrintable(slow));

    if (width > 1) {
        // Burnt in and encoded away from the UI thread.
        QCOMPARE(pngHeaderSize(copyWatched()), QSize(width, height));
    }

    if (height == maxPicturePixels) {
        // The first edit finds history's look at the picture ready, even
        // with one pixel a row. (The 35 and 99 MP rows are not asked to: their
        // look may still be running on a loaded machine when the open ends.)
        auto edit = [&]() -> QCoro::Task<> {
            state().pushUndo();
            co_return;
        };
        const QString slowEdit = runWatched(edit(), "first edit");
        QVERIFY2(slowEdit.isEmpty(), qPrintable(slowEdit));
    }
}

void TestLargePicturesX11::paste_data() {
    sizes();
}

void TestLargePicturesX11::paste() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    useSmallCanvas();
    const ToolRun put =
        runTool(xclip,
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-i")},
                largeSolidPng(width, height, channels));
    QCOMPARE(put.exitCode, 0);

    const QString slow = runWatched(state().pasteFromClipboard(), "paste");
    QVERIFY2(notification().isEmpty(), qPrintable(notification()));
    QCOMPARE(state().objects.size(), std::size_t(1));
    const DrawObjectPtr object = state().objects.front();
    QCOMPARE(object->uiImage.size(), QSize(width, height));
    QCOMPARE(QColor(object->uiImage.pixel(width - 1, height / 2)), QColor(30, 144, 255));
    QCOMPARE(state().selectedId, object->id);
    QCOMPARE(state().undoStack.size(), std::size_t(1));
    QVERIFY2(slow.isEmpty(), qPrintable(slow));

    // Delete, undo, redo, and undo the placement and redo it: the history
    // brings the picture back as it was, without decoding it again.
    auto steps = [&]() -> QCoro::Task<> {
        state().deleteSelected();
        QTest::qWait(50);
        co_await state().undo();
        QTest::qWait(50);
        co_await state().redo();
        QTest::qWait(50);
        co_await state().undo();
        co_await state().undo();
        QTest::qWait(50);
        co_await state().redo();
    };
    const QString slowHistory = runWatched(steps(), "undo and redo");
    QVERIFY2(notification().isEmpty(), qPrintable(notification()));
    QCOMPARE(state().objects.size(), std::size_t(1));
    const DrawObjectPtr restored = state().objects.front();
    QCOMPARE(restored->uiImage.size(), QSize(width, height));
    QCOMPARE(restored->uiImage.cacheKey(), object->uiImage.cacheKey());
    QCOMPARE(state().undoStack.size(), std::size_t(1));
    QCOMPARE(state().redoStack.size(), std::size_t(1));
    QVERIFY2(slowHistory.isEmpty(), qPrintable(slowHistory));

    // Copied: the placed picture is decoded again and burnt into the copy,
    // away from the UI thread.
    const QImage copied = QImage::fromData(copyWatched(), "PNG");
    QCOMPARE(copied.size(), QSize(1920, 1080));
    const QPoint middle = ((restored->start + restored->end) / 2).toPoint();
    QCOMPARE(QColor(copied.pixel(middle)), QColor(30, 144, 255));

    // Saved: burnt in the same way, in the save's worker.
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("saved.png"));
    const QString slowSave = runWatched(state().saveTo(path), "save");
    const QImage saved(path, "PNG");
    QCOMPARE(saved.size(), QSize(1920, 1080));
    QCOMPARE(QColor(saved.pixel(middle)), QColor(30, 144, 255));
    QVERIFY2(slowSave.isEmpty(), qPrintable(slowSave));

    // Flattened: decoded again from its bytes, in a worker, and burnt in.
    state().selectedId = restored->id;
    const QPoint centre = ((restored->start + restored->end) / 2).toPoint();
    const QString slowFlatten = runWatched(state().flattenSelected(), "flatten");
    QVERIFY(state().objects.empty());
    QCOMPARE(state().undoStack.size(), std::size_t(2));
    const Rgba burnt = state().baseImage->pixel(centre.x(), centre.y());
    QVERIFY2((burnt == Rgba{30, 144, 255, 255}),
             qPrintable(QStringLiteral("%1 %2 %3").arg(burnt.r).arg(burnt.g).arg(burnt.b)));
    QVERIFY2(slowFlatten.isEmpty(), qPrintable(slowFlatten));
}

void TestLargePicturesX11::generated_data() {
    sizes();
}

void TestLargePicturesX11::generated() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    // The service's picture is taken up to twice the size asked for
    // (1536 x 1024 here) on each side: the largest that can come.
    width = std::min(width, 2 * 1536);
    height = std::min(height, 2 * 1536);
    // Onto an open picture, except the picture with alpha, which comes into
    // an empty editor and gets a white canvas of its size.
    const bool intoEmpty = channels == 4;
    if (!intoEmpty) {
        useSmallCanvas();
    }
    CannedResponse picture;
    picture.body =
        R"({"data":[{"b64_json":")" + largeSolidPng(width, height, channels).toBase64() + "\"}]}";
    server->enqueue(picture);
    std::optional<double> price;
    auto generate = [&]() -> QCoro::Task<> {
        price = co_await state().generateAndPlace(
            QStringLiteral("p"), QStringLiteral("gpt-image-1"), QStringLiteral("big"),
            QStringLiteral("medium"), QStringLiteral("1536x1024"), false, true);
    };
    const QString slow = runWatched(generate(), "generation");
    QCOMPARE(price, std::optional<double>(0.042));
    QCOMPARE(state().sessionCost, 0.042);
    QVERIFY(!state().generating);
    QCOMPARE(state().objects.size(), std::size_t(1));
    QCOMPARE(state().objects.front()->uiImage.size(), QSize(width, height));
    if (intoEmpty) {
        QCOMPARE(state().baseImage->width(), width);
        QCOMPARE(state().displayImage.size(), QSize(width, height));
    }
    QVERIFY2(slow.isEmpty(), qPrintable(slow));
}

QTEST_MAIN(TestLargePicturesX11)
#include "test_large_pictures_x11.moc"
