// Keys typed through the X server into the real window, one at a time as a
// person types them: Tab walks on to the sidebar's colour swatches and Space
// chooses one; Ctrl+Q asks before it quits while there is unsaved work.
// With MORVALE_SHOT_DIR set, the screen is kept there at each step.
#include "chrome/color_dot.h"
#include "chrome/dialogs.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "support/raster_fixtures.h"
#include "support/x11_session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Waits up to 10 seconds and returns true only if xdotool finished, exited normally and returned
// code 0; a run that cannot start or times out gives false.
bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Does nothing unless MORVALE_SHOT_DIR is non-empty. Otherwise it creates the folder and saves the
// whole root window as name.png with ImageMagick's import.
void keepScreen(const QString& name) {
    const QString folder = qEnvironmentVariable("MORVALE_SHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        x11::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            QDir(folder).filePath(name + QStringLiteral(".png"))});
    }
}

// The editor in a real window with a picture and one unsaved, selected line.
struct EditorWindow {
    // Members are destroyed in reverse order, so the folder holding the picture goes after the
    // window and its app.
    QTemporaryDir directory;
    QMainWindow window;
    DrawApp* app = nullptr;

    // The picture is written before the DrawApp is made, so that the app opens it.
    EditorWindow() {
        const QString picture = directory.filePath(QStringLiteral("a.png"));
        QFile file(picture);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(solidPng({400, 300}, Qt::white));
        }
        file.close();
        app = new DrawApp(window, {picture});
        window.resize(1280, 800);
    }

    EditorScreenState& state() const { return app->screen()->state(); }
    // The window id is given as a decimal string, the form x11::focusWindow takes.
    QString windowId() const { return QString::number(window.winId()); }

    // Each wait that times out returns false, for the caller's QVERIFY. Once the picture shows, it
    // adds one red line that is selected and unsaved, with the arrow tool chosen. It then waits up
    // to 5 seconds for some widget to hold focus with no modal card open.
    bool show() {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return false;
        }
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window) ||
            !QTest::qWaitFor([this] { return !state().displayImage.isNull(); }, 10000)) {
            return false;
        }
        // One undo step is pushed here, so the colour change in the swatch test brings the stack
        // to two.
        state().pushUndo();
        state().objects.push_back(std::make_shared<DrawObject>(
            ObjectType::line, QPointF(20, 20), QPointF(200, 150), palette::red, 3.0));
        state().selectedId = state().objects.back()->id;
        state().unsavedChanges = true;
        state().chooseTool(Tool::arrow);
        return QTest::qWaitFor([] { return QApplication::focusWidget() && !ModalCard::current(); },
                               5000);
    }

    // The window is focused again before every key, so the X server delivers the keys to it. The
    // keys are xdotool key names such as "Tab" or "ctrl+q".
    bool type(const QString& keys) const {
        return x11::focusWindow(windowId()) && xdotool({QStringLiteral("key"), keys});
    }
};

// Polls for up to 5 seconds for a visible current card. On timeout it returns whatever it last
// saw, so callers must check that the result is a visible card.
ModalCard* openCard() {
    ModalCard* card = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            card = ModalCard::current();
            return card && card->isVisible();
        },
        5000);
    return card;
}

} // namespace

class TestKeyboardWindowX11 : public QObject {
    Q_OBJECT
private slots:
    void tabReachesASwatchAndSpaceChoosesIt();
    void ctrlQAsksBeforeQuitting();
};

void TestKeyboardWindowX11::tabReachesASwatchAndSpaceChoosesIt() {
    EditorWindow editor;
    QVERIFY(editor.show());
    ColorDot* reached = nullptr;
    // Tabs up to 60 times until a ColorDot takes focus.
    for (int presses = 0; presses < 60 && !reached; ++presses) {
        QWidget* before = QApplication::focusWidget();
        QVERIFY(editor.type(QStringLiteral("Tab")));
        // Each press moves the keyboard on; a press that does not is a fault.
        QVERIFY2(QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, 5000),
                 qPrintable(QStringLiteral("stuck on %1")
                                .arg(before ? before->objectName() : QStringLiteral("none"))));
        reached = qobject_cast<ColorDot*>(QApplication::focusWidget());
    }
    QVERIFY(reached);
    // The red swatch is the first one in tab order, and one more Tab reaches green.
    QCOMPARE(reached->objectName(), QStringLiteral("colorDot_Red"));
    QVERIFY(editor.type(QStringLiteral("Tab")));
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("colorDot_Green"));
    keepScreen(QStringLiteral("tab_on_swatch"));

    // Space chooses it: the arrow tool's colour and the selected line's.
    QVERIFY(editor.type(QStringLiteral("space")));
    QTRY_COMPARE(editor.state().color, palette::green);
    // The chosen colour also goes to the selected line as an undoable edit, giving two undo steps.
    QCOMPARE(editor.state().objects.back()->color, palette::green);
    QCOMPARE(editor.state().undoStack.size(), std::size_t(2));
    keepScreen(QStringLiteral("space_on_swatch"));
}

// Ctrl+Q with unsaved work opens a card with Save focused, and Tab moves to Discard. Escape closes
// the card and leaves the window open with the work kept. A second Ctrl+Q, Tab and Return discards
// the work and hides the window.
void TestKeyboardWindowX11::ctrlQAsksBeforeQuitting() {
    EditorWindow editor;
    QVERIFY(editor.show());
    QVERIFY(editor.type(QStringLiteral("ctrl+q")));
    ModalCard* card = openCard();
    QVERIFY(card);
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Save changes before closing?"));
    auto* save = card->findChild<QPushButton*>(QStringLiteral("saveButton"));
    QVERIFY(save && save->hasFocus());
    // The short wait lets the card paint before the screenshot.
    QTest::qWait(100);
    keepScreen(QStringLiteral("ctrl_q_asks"));
    // Tab moves the ring to the next button.
    QVERIFY(editor.type(QStringLiteral("Tab")));
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("discardButton"));
    QTest::qWait(100);
    keepScreen(QStringLiteral("ctrl_q_discard_focused"));

    QVERIFY(editor.type(QStringLiteral("Escape")));
    QTRY_VERIFY(!ModalCard::current());
    // This gives any pending close a moment to act before the window is checked to still be open.
    QTest::qWait(50);
    QVERIFY(editor.window.isVisible());
    QVERIFY(editor.state().hasUnsavedWork());

    // Discard, from the keyboard: the window closes.
    QVERIFY(editor.type(QStringLiteral("ctrl+q")));
    QVERIFY(openCard());
    QVERIFY(editor.type(QStringLiteral("Tab")));
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("discardButton"));
    QVERIFY(editor.type(QStringLiteral("Return")));
    QTRY_VERIFY(!editor.window.isVisible());
}

QTEST_MAIN(TestKeyboardWindowX11)
#include "test_keyboard_window_x11.moc"
