// The flattened picture dragged out of the canvas with Ctrl lives in the
// private folder only while the drag runs: it goes when the drag ends and
// when the program is ended by a signal in the middle of one. The real
// program under Xvfb, the drag made with xdotool.
#include "support/native_editor.h"
#include "support/x11_session.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <csignal>

namespace {

void xdotool(const QStringList& arguments) {
    x11::run(QStringLiteral("xdotool"), arguments);
}

// The centre of the window, where the fitted picture lies.
QPoint windowCentre(const QString& windowId) {
    const QString shell = x11::run(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowgeometry"),
                                    QStringLiteral("--shell"), windowId});
    QMap<QString, int> values;
    for (const QString& line : shell.split(u'\n')) {
        values.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    }
    return {values.value(QStringLiteral("X")) + values.value(QStringLiteral("WIDTH")) / 2,
            values.value(QStringLiteral("Y")) + values.value(QStringLiteral("HEIGHT")) / 2};
}

// Presses Ctrl and the button on the picture and moves far enough for the
// drag to start; the button and Ctrl stay down.
void startDragOut(QPoint at) {
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 6; ++step) {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x() + step * 8),
                 QString::number(at.y() + step * 4)});
        QTest::qWait(40);
    }
}

void endDragOut() {
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
}

QStringList dragFiles(const QDir& folder) {
    return folder.entryList({QStringLiteral("morvale_drag_*")}, QDir::Files);
}

} // namespace

class TestLeftoverFiles : public QObject {
    Q_OBJECT
private slots:
    void theDragFileGoes_data();
    void theDragFileGoes();
};

void TestLeftoverFiles::theDragFileGoes_data() {
    QTest::addColumn<int>("signalNumber"); // 0: the drag is let go
    QTest::newRow("drag let go") << 0;
    QTest::newRow("SIGTERM during the drag") << int(SIGTERM);
    QTest::newRow("SIGINT during the drag") << int(SIGINT);
    QTest::newRow("SIGHUP during the drag") << int(SIGHUP);
}

void TestLeftoverFiles::theDragFileGoes() {
    QFETCH(int, signalNumber);
    QTemporaryDir runtime;
    QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner));
    QTemporaryDir files;
    const QString picture = files.filePath(QStringLiteral("wide.png"));
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(qRgb(40, 120, 200));
    QVERIFY(image.save(picture, "PNG"));

    PrivateConfig config;
    QProcessEnvironment environment = config.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    NativeEditor editor({picture}, environment);
    QVERIFY(editor.waitForBus());
    const QString window = x11::findWindow(QStringLiteral("morvale-draw"));
    QVERIFY(!window.isEmpty());
    QVERIFY(x11::focusWindow(window));
    QTRY_VERIFY_WITH_TIMEOUT(
        callEditor(editor.ownName(), QStringLiteral("GetState"))
                .arguments()
                .value(0)
                .isValid(),
        20000);

    const QDir folder(runtime.filePath(QStringLiteral("morvale-draw")));
    startDragOut(windowCentre(window));
    QTRY_COMPARE_WITH_TIMEOUT(dragFiles(folder).size(), qsizetype(1), 20000);

    if (signalNumber == 0) {
        endDragOut();
        QTRY_COMPARE_WITH_TIMEOUT(dragFiles(folder), QStringList(), 20000);
        QCOMPARE(editor.process().state(), QProcess::Running);
        return;
    }
    QCOMPARE(::kill(pid_t(editor.pid()), signalNumber), 0);
    QVERIFY(
        QTest::qWaitFor([&] { return editor.process().state() == QProcess::NotRunning; }, 20000));
    endDragOut();
    QCOMPARE(editor.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(editor.process().exitCode(), 128 + signalNumber);
    QCOMPARE(dragFiles(folder), QStringList());
}

QTEST_MAIN(TestLeftoverFiles)
#include "test_leftover_files_x11.moc"
