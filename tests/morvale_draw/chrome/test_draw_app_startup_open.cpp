#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "editor/editor_screen_state.h"
#include "support/png_reader.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <png.h>

class TestDrawAppStartupOpen : public QObject {
    Q_OBJECT
private slots:
    void opensTheFileNamedOnTheCommandLine();
    void reportsAFileThatCannotBeOpened();
    void startsEmptyWithoutArguments();
};

void TestDrawAppStartupOpen::opensTheFileNamedOnTheCommandLine() {
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("shot.png"));
    writeFileBytes(path,
                   writePngWithLibpng({3,
                                       2,
                                       PNG_COLOR_TYPE_RGB,
                                       8,
                                       false,
                                       {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
                                       {},
                                       {}}));
    QMainWindow window;
    auto* app = new DrawApp(window, {path});
    window.show();
    const EditorScreenState& state = app->screen()->state();
    QTRY_VERIFY(state.baseImage.has_value());
    QCOMPARE(state.filePath, path);
    QCOMPARE(state.baseImage->channels(), 3);
    QCOMPARE(state.displayImage.size(), QSize(3, 2));
    QVERIFY(!state.unsavedChanges);
}

void TestDrawAppStartupOpen::reportsAFileThatCannotBeOpened() {
    QTemporaryDir directory;
    QMainWindow window;
    auto* app = new DrawApp(window, {directory.filePath(QStringLiteral("missing.png"))});
    window.show();
    QTRY_VERIFY(app->screen()->currentNotification().startsWith(QStringLiteral("Open failed: ")));
    QVERIFY(!app->screen()->state().baseImage);
}

void TestDrawAppStartupOpen::startsEmptyWithoutArguments() {
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.show();
    QTest::qWait(50);
    QVERIFY(!app->screen()->state().baseImage);
    QVERIFY(app->screen()->currentNotification().isEmpty());
}

QTEST_MAIN(TestDrawAppStartupOpen)
#include "test_draw_app_startup_open.moc"
