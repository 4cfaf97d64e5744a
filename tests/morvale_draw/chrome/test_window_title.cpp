// The window's title names the document and tells of unsaved changes.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "editor/window_title.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

class TestWindowTitle : public QObject {
    Q_OBJECT
private slots:
    void titleOfTheDocument_data();
    void titleOfTheDocument();
    void windowFollowsTheDocument();
};

// Each row gives the path, whether a picture is loaded, the unsaved flag and the expected title.
// The title keeps only the file name, adds "*" when unsaved, uses "Untitled" for a picture with no
// path, and falls back to the bare program name when there is no picture.
void TestWindowTitle::titleOfTheDocument_data() {
    QTest::addColumn<std::optional<QString>>("path");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<QString>("title");
    const std::optional<QString> none;
    const std::optional<QString> file(QStringLiteral("/home/me/shots/a.png"));
    QTest::newRow("empty editor") << none << false << false << "morvale-draw";
    QTest::newRow("opened file") << file << true << false << "a.png — morvale-draw";
    QTest::newRow("edited file") << file << true << true << "a.png* — morvale-draw";
    QTest::newRow("pasted picture, copied") << none << true << false << "Untitled — morvale-draw";
    QTest::newRow("edited pasted picture") << none << true << true << "Untitled* — morvale-draw";
}

void TestWindowTitle::titleOfTheDocument() {
    QFETCH(std::optional<QString>, path);
    QFETCH(bool, picture);
    QFETCH(bool, unsaved);
    QFETCH(QString, title);
    QCOMPARE(windowTitle(path, picture, unsaved), title);
}

// Drives a real DrawApp through opening, editing, clearing, capturing and keeping, and checks the
// title after each step.
void TestWindowTitle::windowFollowsTheDocument() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("shot.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A 20×10 white PNG gives the app a real file to open at start.
    file.write(solidPng({20, 10}, Qt::white));
    file.close();

    QMainWindow window;
    auto* app = new DrawApp(window, {path});
    window.show();
    // Straight after construction the file is not loaded yet, so QTRY_COMPARE below waits for the
    // title to pick up the name.
    QCOMPARE(window.windowTitle(), QStringLiteral("morvale-draw"));
    EditorScreenState& state = app->screen()->state();
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("shot.png — morvale-draw"));
    // The undo snapshot is taken before the edit is marked; rebuild then refreshes the title
    // synchronously.
    state.pushUndo();
    state.unsavedChanges = true;
    state.rebuild();
    QCOMPARE(window.windowTitle(), QStringLiteral("shot.png* — morvale-draw"));
    // Clearing drops both the picture and the path, and the title updates without a rebuild.
    state.clearCanvas();
    QCOMPARE(window.windowTitle(), QStringLiteral("morvale-draw"));
    // A capture into the empty editor has no file: unsaved until kept.
    QCoro::waitFor(state.bringInPicture(Raster(8, 8, 3), QStringLiteral("Screenshot"), true));
    QCOMPARE(window.windowTitle(), QStringLiteral("Untitled* — morvale-draw"));
    // Marking the current serial as kept elsewhere removes the "*" even though the document still
    // has no path.
    state.documentFiles().keptElsewhere(state.documentSerial());
    state.rebuild();
    QCOMPARE(window.windowTitle(), QStringLiteral("Untitled — morvale-draw"));
}

QTEST_MAIN(TestWindowTitle)
#include "test_window_title.moc"
