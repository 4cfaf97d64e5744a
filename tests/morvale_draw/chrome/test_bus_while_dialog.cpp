// The editor's window and its bus service together, on the private session
// bus the tests run on: what a script is answered while the user is being
// asked something, and the answers of Open and Save that say what went wrong.
#include "chrome/dialogs.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "draw_bus.h"
#include "editor/document_files.h"
#include "editor/draw_bus_service.h"
#include "editor/editor_screen_state.h"
#include "raster/png_codec.h"
#include "support/image_magick.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString probeName = QStringLiteral("bus-while-dialog-probe");

QDBusConnection probe() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, probeName);
}

QDBusPendingCall send(const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(draw_bus::serviceFor(QCoreApplication::applicationPid()),
                                       draw_bus::objectPath, draw_bus::interface, method);
    call.setArguments(arguments);
    return probe().asyncCall(call, 60 * 1000);
}

// The reply, the editor's event loop running meanwhile as it would.
QDBusMessage answer(QDBusPendingCall pending) {
    const QDeadlineTimer deadline(60 * 1000);
    while (!pending.isFinished() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return pending.reply();
}

QDBusMessage call(const QString& method, const QVariantList& arguments = {}) {
    return answer(send(method, arguments));
}

QString describe(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage
               ? reply.errorName() + QStringLiteral(": ") + reply.errorMessage()
               : QStringLiteral("a reply");
}

} // namespace

class TestBusWhileDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void documentCallsAreBusyWhileADialogIsOpen_data();
    void documentCallsAreBusyWhileADialogIsOpen();
    void savesRefuseNamesOfOtherFormats();
    void opensAnswerWhatTheWindowSays();

private:
    QString write(const QString& name, const QByteArray& bytes);

    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<QMainWindow> window;
    DrawApp* app = nullptr;
    std::unique_ptr<DrawBusService> service;
};

void TestBusWhileDialog::initTestCase() {
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(probe().isConnected());
}

void TestBusWhileDialog::init() {
    directory = std::make_unique<QTemporaryDir>();
    window = std::make_unique<QMainWindow>();
    app = new DrawApp(*window, {});
    window->resize(1000, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    service = std::make_unique<DrawBusService>(app->screen()->state().control());
    QVERIFY(service->publish());
}

void TestBusWhileDialog::cleanup() {
    service.reset();
    if (ModalCard* card = ModalCard::current()) {
        card->reject();
    }
    window.reset();
    directory.reset();
}

QString TestBusWhileDialog::write(const QString& name, const QByteArray& bytes) {
    const QString path = directory->filePath(name);
    writeFileBytes(path, bytes);
    return path;
}

// While the user answers a question or picks a file, a script cannot
// change the document under the dialog: it is told Busy at once. Save and
// GetState change nothing the dialog is about and go on.
void TestBusWhileDialog::documentCallsAreBusyWhileADialogIsOpen_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("close question") << QStringLiteral("close");
    QTest::newRow("new canvas question") << QStringLiteral("new canvas");
    QTest::newRow("save as file selector") << QStringLiteral("save as");
}

void TestBusWhileDialog::documentCallsAreBusyWhileADialogIsOpen() {
    QFETCH(QString, dialog);
    EditorScreenState& state = app->screen()->state();
    const QString opened = write(QStringLiteral("opened.png"), solidPng({30, 20}, Qt::red));
    const QString other = write(QStringLiteral("other.png"), solidPng({12, 9}, Qt::blue));
    QCOMPARE(call(QStringLiteral("Open"), {opened, false}).type(), QDBusMessage::ReplyMessage);
    state.pushUndo();
    state.unsavedChanges = true;
    state.rebuild();

    if (dialog == u"close") {
        QVERIFY(!window->close());
        QTRY_VERIFY(ModalCard::current());
    } else if (dialog == u"new canvas") {
        state.newCanvas();
        QTRY_VERIFY(ModalCard::current());
    } else {
        state.documentFiles().saveAs();
        QTRY_VERIFY(window->findChild<QFileDialog*>());
        QFileDialog* selector = window->findChild<QFileDialog*>();
        QVERIFY(selector->isVisible());
        // It starts in the picture's folder, on its name.
        QCOMPARE(selector->directory().absolutePath(), QDir(directory->path()).absolutePath());
        QCOMPARE(selector->selectedFiles().value(0), opened);
    }

    const QString saveAsTarget = directory->filePath(QStringLiteral("script.png"));
    struct Call {
        QString method;
        QVariantList arguments;
    };
    const QList<Call> refused = {
        {QStringLiteral("Open"), {other, true}},
        {QStringLiteral("NewCanvas"), {true}},
        {QStringLiteral("Undo"), {}},
        {QStringLiteral("SaveAs"), {saveAsTarget}},
        {QStringLiteral("GenerateImage"), {QStringLiteral("a fox"), false, QString()}},
    };
    for (const Call& c : refused) {
        QElapsedTimer took;
        took.start();
        const QDBusMessage reply = call(c.method, c.arguments);
        QVERIFY2(reply.errorName() == draw_bus::error::busy,
                 qPrintable(c.method + QStringLiteral(": ") + describe(reply)));
        QVERIFY(took.elapsed() < 5000); // at once, not when the dialog closes
    }
    QCOMPARE(state.filePath, opened);
    QCOMPARE(state.undoStack.size(), std::size_t(1));
    QVERIFY(!QFile::exists(saveAsTarget));
    QCOMPARE(call(QStringLiteral("GetState")).type(), QDBusMessage::ReplyMessage);
    const QDBusMessage saved = call(QStringLiteral("Save"));
    QVERIFY2(saved.type() == QDBusMessage::ReplyMessage, qPrintable(describe(saved)));

    // Once the dialog is answered the same calls go through.
    if (auto* selector = window->findChild<QFileDialog*>()) {
        selector->reject();
    } else {
        ModalCard::current()->reject();
    }
    QTRY_VERIFY(!state.ui()->modalDialogOpen());
    const QDBusMessage undone = call(QStringLiteral("Undo"));
    QVERIFY2(undone.type() == QDBusMessage::ReplyMessage, qPrintable(describe(undone)));
    QVERIFY(state.undoStack.empty());
    QVERIFY(window->isVisible());
}

// A name whose extension is no format the editor writes is refused with an
// error of its own: no PNG bytes under ".gif", ".bmp" or a bare name.
void TestBusWhileDialog::savesRefuseNamesOfOtherFormats() {
    QImage source(20, 10, QImage::Format_RGB32);
    source.fill(qRgb(200, 100, 0));
    const QString gif = directory->filePath(QStringLiteral("anim.gif"));
    QVERIFY(saveAsGif(source, gif));
    const QByteArray gifBytes = readFileBytes(gif);
    QCOMPARE(call(QStringLiteral("Open"), {gif, false}).type(), QDBusMessage::ReplyMessage);

    QDBusMessage reply = call(QStringLiteral("Save"));
    QVERIFY2(reply.errorName() == draw_bus::error::unsupportedFormat, qPrintable(describe(reply)));
    QVERIFY2(reply.errorMessage().contains(QStringLiteral(".gif")), qPrintable(describe(reply)));
    QCOMPARE(readFileBytes(gif), gifBytes);
    for (const QString& name : {QStringLiteral("out.bmp"), QStringLiteral("out")}) {
        reply = call(QStringLiteral("SaveAs"), {directory->filePath(name)});
        QVERIFY2(reply.errorName() == draw_bus::error::unsupportedFormat,
                 qPrintable(describe(reply)));
        QVERIFY(!QFile::exists(directory->filePath(name)));
    }
    const QString jpeg = directory->filePath(QStringLiteral("out.jpg"));
    reply = call(QStringLiteral("SaveAs"), {jpeg});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(describe(reply)));
    QCOMPARE(magickFormatOf(jpeg), QStringLiteral("JPEG"));
    // Saved once as JPEG, the document's Save goes on writing JPEG there.
    reply = call(QStringLiteral("Save"));
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(describe(reply)));
    QCOMPARE(magickFormatOf(jpeg), QStringLiteral("JPEG"));
}

// An Open that does not happen says why: what the window would show for an
// undecodable file, Superseded when a later Open replaced it, and
// UnsavedChanges when the picture was edited while the file was read.
void TestBusWhileDialog::opensAnswerWhatTheWindowSays() {
    EditorScreenState& state = app->screen()->state();
    const QString text = write(QStringLiteral("notes.png"), "not a picture at all");
    QDBusMessage reply = call(QStringLiteral("Open"), {text, false});
    QCOMPARE(reply.errorName(), draw_bus::error::notDecodable);
    QCOMPARE(reply.errorMessage(), QStringLiteral("Failed to decode picture: unknown format"));
    const QString broken =
        write(QStringLiteral("broken.png"), solidPng({40, 40}, Qt::red).left(60));
    reply = call(QStringLiteral("Open"), {broken, false});
    QCOMPARE(reply.errorName(), draw_bus::error::notDecodable);
    QCOMPARE(reply.errorMessage(), QStringLiteral("Failed to decode PNG"));

    // Large enough to take a while to decode.
    const QString large =
        write(QStringLiteral("large.png"), encodePng(noiseRaster(2400, 2400, 3, 5)));
    const QString small = write(QStringLiteral("small.png"), solidPng({8, 8}, Qt::green));
    QDBusPendingCall first = send(QStringLiteral("Open"), {large, true});
    QDBusPendingCall second = send(QStringLiteral("Open"), {small, true});
    reply = answer(first);
    QVERIFY2(reply.errorName() == draw_bus::error::superseded, qPrintable(describe(reply)));
    reply = answer(second);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(describe(reply)));
    QCOMPARE(state.filePath, small);

    // A rectangle drawn while the large picture is read wins over it.
    QDBusPendingCall open = send(QStringLiteral("Open"), {large, false});
    while (state.fileTasks == 0 && !open.isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCOMPARE(state.filePath, small);
    state.tool = Tool::rectangle;
    state.onPanStart({1, 1});
    state.onPanUpdate({6, 6});
    state.onPanEnd();
    reply = answer(open);
    QVERIFY2(reply.errorName() == draw_bus::error::unsavedChanges, qPrintable(describe(reply)));
    QCOMPARE(state.filePath, small);
    QCOMPARE(state.objects.size(), std::size_t(1));
    QVERIFY(state.unsavedChanges);
}

QTEST_MAIN(TestBusWhileDialog)
#include "test_bus_while_dialog.moc"
