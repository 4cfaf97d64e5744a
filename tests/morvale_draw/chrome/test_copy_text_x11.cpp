// Copy text used as a person would on the X server: the picture shown in
// the real window, the O key typed, a drag over two lines with the mouse
// through xdotool, and the clipboard read with xclip; then Ctrl+Shift+R
// and the proposals shown on the canvas and in the object panel.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/top_bar.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_catalog.h"
#include "support/desktop_tools.h"
#include "support/text_pages.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
#include <QTest>

namespace {

bool xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

QString clipboardText() {
    return QString::fromUtf8(runTool(QStringLiteral("xclip"),
                                     {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                      QStringLiteral("-o"), QStringLiteral("-t"),
                                      QStringLiteral("UTF8_STRING")})
                                 .output);
}

struct Editor {
    QMainWindow window;
    DrawApp* app = nullptr;

    Editor() {
        window.resize(1280, 800);
        window.move(0, 0);
        app = new DrawApp(window, {});
    }

    EditorScreenState& state() { return app->screen()->state(); }

    QWidget* canvas() const { return window.findChild<QWidget*>(QStringLiteral("canvasView")); }

    bool show(const QImage& picture) {
        state().baseImage = Raster(picture.convertToFormat(QImage::Format_RGB888));
        state().rebuildDisplaySync();
        state().pendingFit = true;
        state().rebuild();
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return false;
        }
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QPoint onScreen(QPointF imagePoint) {
        const QPointF inView =
            imagePoint * state().viewTransform->scale() + state().viewTransform->translation();
        return canvas()->mapToGlobal(inView.toPoint());
    }

    QImage screen() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    bool moveTo(QPointF imagePoint) {
        const QPoint at = onScreen(imagePoint);
        return xdotool(
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }

    bool typeKey(const QString& key) {
        const QString id = QString::number(window.winId());
        return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id}) &&
               xdotool({QStringLiteral("key"), key});
    }

    // The notification line's text once it shows, else empty.
    QString notification() const {
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (label->isVisible() && label->text().startsWith(QStringLiteral("Copied"))) {
                return label->text();
            }
        }
        return {};
    }
};

} // namespace

class TestCopyTextX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dragOverTextCopiesIt();
    void findSecretsShowsTheProposals();
};

void TestCopyTextX11::initTestCase() {
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY(text_pages::fontsInstalled());
    runTool(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
            QByteArray("before"));
}

void TestCopyTextX11::dragOverTextCopiesIt() {
    const text_pages::Page page = text_pages::render(text_pages::Kind::dialog, true, 1.0);
    Editor editor;
    QVERIFY(editor.show(page.image));
    QTRY_COMPARE(QApplication::focusWidget(), editor.canvas());
    QTRY_VERIFY(editor.state().zoom > 0);
    IconButton* button = editor.app->screen()->topBar()->toolButton(Tool::copyText);
    QVERIFY(button->toolTip().contains(QStringLiteral("(O)")));
    QVERIFY(editor.typeKey(QStringLiteral("o")));
    QTRY_COMPARE(editor.state().tool, Tool::copyText);
    QTRY_VERIFY(button->isActive());

    const QRect region = page.lineBoxes[2].united(page.lineBoxes[3]).adjusted(-8, -5, 8, 5);
    QVERIFY(editor.moveTo(region.topLeft()));
    QVERIFY(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    for (int step = 1; step <= 8; ++step) {
        QVERIFY(editor.moveTo(QPointF(region.topLeft()) +
                              QPointF(region.bottomRight() - region.topLeft()) * step / 8.0));
        QTest::qWait(15);
    }
    QTest::qWait(150);
    const QImage during = editor.screen();
    during.save(QDir::temp().filePath(QStringLiteral("copy-text-x11-during.png")));
    QVERIFY(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    // The spinner stands in for Find secrets while the text is read.
    QTRY_VERIFY_WITH_TIMEOUT(!editor.notification().isEmpty(), 60000);
    const QImage after = editor.screen();
    after.save(QDir::temp().filePath(QStringLiteral("copy-text-x11-after.png")));
    QCOMPARE(editor.notification(), QStringLiteral("Copied 2 lines"));
    QCOMPARE(clipboardText(), page.lines.mid(2, 2).join(QLatin1Char('\n')));
    QVERIFY(editor.state().objects.empty());
    // The outline of the region showed during the drag, on the dark page.
    const QPoint corner = editor.onScreen(QPointF(region.center().x(), region.top()));
    const QRgb outline = during.pixel(corner);
    QVERIFY2(qBlue(outline) > qRed(outline) + 60,
             qPrintable(QString::number(outline, 16)));
}

void TestCopyTextX11::findSecretsShowsTheProposals() {
    const text_pages::Page page = text_pages::render(
        {QStringLiteral("user@host:~$ cat .env"), QStringLiteral("API_TOKEN=ghp_R8x2LmQ7vK4nZ1pT9wY3bC6dF0gH5jS2aE7u"),
         QStringLiteral("ADMIN_MAIL=jane.doe@example.org"), QStringLiteral("user@host:~$")},
        text_pages::Kind::terminal, false, 1.0);
    Editor editor;
    QVERIFY(editor.show(page.image));
    QTRY_COMPARE(QApplication::focusWidget(), editor.canvas());
    QVERIFY(editor.typeKey(QStringLiteral("ctrl+shift+r")));
    QTRY_VERIFY_WITH_TIMEOUT(editor.state().objects.size() == 2, 60000);
    QTest::qWait(300);
    const QImage shown = editor.screen();
    shown.save(QDir::temp().filePath(QStringLiteral("copy-text-x11-secrets.png")));
    QCOMPARE(editor.state().selectedIds().size(), std::size_t(2));
    // The secrets are covered in black on the screen.
    for (const DrawObjectPtr& object : editor.state().objects) {
        const QPointF middle = (object->start + object->end) / 2;
        const QRgb covered = shown.pixel(editor.onScreen(middle));
        QVERIFY2(qRed(covered) < 30 && qGreen(covered) < 30 && qBlue(covered) < 30,
                 qPrintable(QString::number(covered, 16)));
    }
    // Each is listed with its rule in the object panel (the tile's tooltip
    // holds its whole name).
    QStringList listed;
    for (QWidget* tile : editor.window.findChildren<QWidget*>()) {
        if (tile->isVisible() && tile->toolTip().startsWith(QStringLiteral("Redaction: "))) {
            listed << tile->toolTip();
        }
    }
    listed.sort();
    QCOMPARE(listed, (QStringList{QStringLiteral("Redaction: E-mail address"),
                                  QStringLiteral("Redaction: GitHub token")}));
    // One Delete drops both.
    QVERIFY(editor.typeKey(QStringLiteral("Delete")));
    QTRY_VERIFY(editor.state().objects.empty());
}

QTEST_MAIN(TestCopyTextX11)
#include "test_copy_text_x11.moc"
