// The keyboard after every dialog, on the real window under the X server:
// each dialog is opened, closed the usual ways, and then a shortcut typed
// through the server must act at once, without a click on the canvas first.
#include "chrome/canvas_area.h"
#include "chrome/dialogs.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/top_bar.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "support/local_http_server.h"
#include "support/raster_fixtures.h"
#include "support/x11_session.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// How a dialog is closed.
enum class Close { accept, cancel, escape, scrim, clearKey, fail };

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// The editor in a real window with a picture and one unsaved line that
// Ctrl+Z takes away, so that a working shortcut shows.
struct EditorWindow {
    QTemporaryDir directory;
    QMainWindow window;
    DrawApp* app = nullptr;
    QString picture;

    EditorWindow() {
        picture = directory.filePath(QStringLiteral("a.png"));
        QFile file(picture);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(solidPng({400, 300}, Qt::white));
        }
        file.close();
        app = new DrawApp(window, {picture});
        window.resize(1280, 800);
    }

    EditorScreenState& state() const { return app->screen()->state(); }
    QString windowId() const { return QString::number(window.winId()); }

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
        state().pushUndo();
        state().objects.push_back(std::make_shared<DrawObject>(
            ObjectType::line, QPointF(20, 20), QPointF(200, 150), palette::red, 3.0));
        state().selectedId = state().objects.back()->id;
        state().unsavedChanges = true;
        state().rebuild();
        return QTest::qWaitFor([] { return QApplication::focusWidget() && !ModalCard::current(); },
                               5000);
    }

    // Typed through the server's keyboard into the window, as a person types.
    bool type(const QString& keys) const {
        return x11::focusWindow(windowId()) && xdotool({QStringLiteral("key"), keys});
    }

    bool typeText(const QString& text) const {
        return x11::focusWindow(windowId()) && xdotool({QStringLiteral("type"), text});
    }

    static void click(QAbstractButton* button) {
        QVERIFY(button && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void clickTopBar(const char* name) const {
        click(window.findChild<IconButton*>(QLatin1String(name)));
    }
};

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

// Closes the open card as a person would.
void closeCard(EditorWindow& editor, Close how, const char* acceptButton) {
    ModalCard* card = openCard();
    QVERIFY(card);
    QTest::qWait(100);
    switch (how) {
    case Close::accept:
    case Close::fail:
        QTest::mouseClick(card->findChild<QPushButton*>(QLatin1String(acceptButton)),
                          Qt::LeftButton);
        break;
    case Close::cancel:
        QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                          Qt::LeftButton);
        break;
    case Close::clearKey:
        QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("clearKeyButton")),
                          Qt::LeftButton);
        break;
    case Close::escape:
        QVERIFY(editor.type(QStringLiteral("Escape")));
        break;
    case Close::scrim:
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(8, 8));
        break;
    }
    QTRY_VERIFY(!ModalCard::current());
    // The keyboard is back where it was before the card: on the canvas.
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(editor.app->screen()->canvasArea()->view()));
}

// The clipboard's PNG, read by xclip as another program would.
QByteArray clipboardPng() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-o")});
    if (!xclip.waitForFinished(5000) || xclip.exitCode() != 0) {
        return {};
    }
    return xclip.readAllStandardOutput();
}

} // namespace

Q_DECLARE_METATYPE(Close)

class TestKeyboardAfterDialogs : public QObject {
    Q_OBJECT
private slots:
    void shortcutsWorkOnceACardCloses_data();
    void shortcutsWorkOnceACardCloses();
    void textDialogThenUndo_data();
    void textDialogThenUndo();
    void generateDialogThenCopyAndUndo_data();
    void generateDialogThenCopyAndUndo();
    void fileDialogsGiveTheKeyboardBack();
    void newCanvasThenOpenByKey();
};

void TestKeyboardAfterDialogs::shortcutsWorkOnceACardCloses_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<Close>("how");
    QTest::newRow("settings, Save") << "settings" << Close::accept;
    QTest::newRow("settings, Clear Key") << "settings" << Close::clearKey;
    QTest::newRow("settings, Cancel") << "settings" << Close::cancel;
    QTest::newRow("settings, Escape") << "settings" << Close::escape;
    QTest::newRow("new canvas, Cancel") << "new canvas" << Close::cancel;
    QTest::newRow("new canvas, Escape") << "new canvas" << Close::escape;
    QTest::newRow("new canvas, scrim") << "new canvas" << Close::scrim;
    QTest::newRow("closing, Cancel") << "close" << Close::cancel;
    QTest::newRow("closing, Escape") << "close" << Close::escape;
    QTest::newRow("open, Cancel") << "open" << Close::cancel;
    QTest::newRow("open, Escape") << "open" << Close::escape;
}

// After the card, Ctrl+Z undoes the line at once.
void TestKeyboardAfterDialogs::shortcutsWorkOnceACardCloses() {
    QFETCH(QString, dialog);
    QFETCH(Close, how);
    EditorWindow editor;
    QVERIFY(editor.show());
    EditorScreenState& state = editor.state();
    QCOMPARE(state.objects.size(), std::size_t(1));

    const char* accept = "acceptButton";
    if (dialog == QLatin1String("settings")) {
        editor.clickTopBar("settingsButton");
        accept = "saveButton";
    } else if (dialog == QLatin1String("new canvas")) {
        QVERIFY(editor.type(QStringLiteral("ctrl+n")));
    } else if (dialog == QLatin1String("close")) {
        QVERIFY(x11::requestClose(editor.windowId()));
    } else {
        QVERIFY(editor.type(QStringLiteral("ctrl+o")));
    }
    closeCard(editor, how, accept);
    QTest::qWait(100);
    // The card changed nothing, unless it was Settings, which keeps no line.
    QCOMPARE(state.objects.size(), std::size_t(1));
    QVERIFY(editor.window.isVisible());

    QVERIFY(editor.type(QStringLiteral("ctrl+z")));
    QTRY_VERIFY2(state.objects.empty(), "Ctrl+Z after the dialog did nothing");
    QVERIFY(editor.type(QStringLiteral("ctrl+shift+z")));
    QTRY_COMPARE(state.objects.size(), std::size_t(1));
}

void TestKeyboardAfterDialogs::textDialogThenUndo_data() {
    QTest::addColumn<Close>("how");
    QTest::newRow("Enter") << Close::accept;
    QTest::newRow("Escape") << Close::escape;
    QTest::newRow("Cancel") << Close::cancel;
}

// Text tool, a click, Q, Enter: Ctrl+Z takes the Q away again (and after
// Escape, the line).
void TestKeyboardAfterDialogs::textDialogThenUndo() {
    QFETCH(Close, how);
    EditorWindow editor;
    QVERIFY(editor.show());
    EditorScreenState& state = editor.state();
    EditorWindow::click(editor.app->screen()->topBar()->toolButton(Tool::text));
    QTRY_COMPARE(state.tool, Tool::text);
    // A click on the picture, through the server's pointer.
    CanvasView* view = editor.app->screen()->canvasArea()->view();
    const QPoint at = view->mapToGlobal(view->rect().center());
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                     QStringLiteral("click"), QStringLiteral("1")}));
    QVERIFY(openCard());
    QVERIFY(editor.typeText(QStringLiteral("Q")));
    if (how == Close::accept) {
        QVERIFY(editor.type(QStringLiteral("Return")));
        QTRY_VERIFY(!ModalCard::current());
        QTRY_COMPARE(state.objects.size(), std::size_t(2));
        QCOMPARE(state.objects.back()->text, QStringLiteral("Q"));
    } else {
        closeCard(editor, how, "acceptButton");
        QTest::qWait(100);
        QCOMPARE(state.objects.size(), std::size_t(1));
    }
    QVERIFY(editor.type(QStringLiteral("ctrl+z")));
    QTRY_COMPARE(state.objects.size(), how == Close::accept ? std::size_t(1) : std::size_t(0));
    if (how == Close::accept) {
        QCOMPARE(state.objects.front()->type, ObjectType::line);
    }
}

void TestKeyboardAfterDialogs::generateDialogThenCopyAndUndo_data() {
    QTest::addColumn<Close>("how");
    QTest::newRow("generated") << Close::accept;
    QTest::newRow("failed") << Close::fail;
    QTest::newRow("Cancel") << Close::cancel;
    QTest::newRow("Escape") << Close::escape;
    QTest::newRow("scrim") << Close::scrim;
}

void TestKeyboardAfterDialogs::generateDialogThenCopyAndUndo() {
    QFETCH(Close, how);
    LocalHttpServer server;
    server.enqueue(how == Close::fail
                       ? CannedResponse{500, "application/json", R"({"error":{"message":"no"}})"}
                       : LocalHttpServer::imageAnswer(64, 64));
    qputenv("OPENAI_BASE_URL", server.baseUrl().toUtf8());
    EditorWindow editor;
    QVERIFY(editor.show());
    EditorScreenState& state = editor.state();
    state.apiKey = QStringLiteral("sk-test");
    state.rebuild();

    editor.clickTopBar("aiButton");
    ModalCard* card = openCard();
    QVERIFY(card);
    QVERIFY(editor.typeText(QStringLiteral("a cat")));
    QTRY_COMPARE(card->findChild<QPlainTextEdit*>(QStringLiteral("promptField"))->toPlainText(),
                 QStringLiteral("a cat"));
    closeCard(editor, how, "generateButton");
    std::size_t expected = 1;
    if (how == Close::accept) {
        QTRY_COMPARE(state.objects.size(), std::size_t(2));
        expected = 2;
    } else if (how == Close::fail) {
        QTRY_VERIFY(editor.app->screen()->currentNotification().startsWith(
            QStringLiteral("AI generation failed: ")));
    }
    QTRY_VERIFY(!state.generating);
    QCOMPARE(state.objects.size(), expected);

    // Ctrl+C at once: the picture, with the line and any generated picture
    // burnt in, is on the clipboard.
    QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                               {QStringLiteral("-c"),
                                QStringLiteral("printf stale | xclip -selection clipboard")}),
             0);
    QVERIFY(QImage::fromData(clipboardPng(), "PNG").isNull());
    QVERIFY(editor.type(QStringLiteral("ctrl+c")));
    QImage copied;
    QTRY_VERIFY_WITH_TIMEOUT(!(copied = QImage::fromData(clipboardPng(), "PNG")).isNull(), 10000);
    QCOMPARE(copied.size(), QSize(400, 300));

    // Ctrl+Z at once: the generated picture goes, or else the line.
    QVERIFY(editor.type(QStringLiteral("ctrl+z")));
    QTRY_COMPARE(state.objects.size(), expected - 1);
}

// The file dialogs are windows of their own; once one closes, the editor's
// window has the keyboard back where it was.
void TestKeyboardAfterDialogs::fileDialogsGiveTheKeyboardBack() {
    EditorWindow editor;
    QVERIFY(editor.show());
    EditorScreenState& state = editor.state();
    state.unsavedChanges = false;
    state.rebuild();

    QVERIFY(editor.type(QStringLiteral("ctrl+o")));
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = editor.window.findChild<QFileDialog*>()) && dialog->isVisible());
    QTest::qWait(200);
    QVERIFY(x11::focusWindow(QString::number(dialog->winId())));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY(!editor.window.findChild<QFileDialog*>() ||
                !editor.window.findChild<QFileDialog*>()->isVisible());
    QTest::qWait(100);

    QVERIFY(editor.type(QStringLiteral("ctrl+z")));
    QTRY_VERIFY2(state.objects.empty(), "Ctrl+Z after the open dialog did nothing");
}

// New Canvas agreed to: the empty editor takes the keys at once.
void TestKeyboardAfterDialogs::newCanvasThenOpenByKey() {
    EditorWindow editor;
    QVERIFY(editor.show());
    QVERIFY(editor.type(QStringLiteral("ctrl+n")));
    ModalCard* card = openCard();
    QVERIFY(card);
    QTest::mouseClick(card->findChild<QPushButton*>(QStringLiteral("acceptButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!editor.state().baseImage);
    QTRY_VERIFY(!ModalCard::current());
    QVERIFY(editor.type(QStringLiteral("ctrl+o")));
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = editor.window.findChild<QFileDialog*>()) && dialog->isVisible());
    dialog->reject();
}

QTEST_MAIN(TestKeyboardAfterDialogs)
#include "test_keyboard_after_dialogs_x11.moc"
