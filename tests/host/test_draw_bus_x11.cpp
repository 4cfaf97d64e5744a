// The running editor reached from outside: its methods on the session bus and
// the command-line actions that call them, against the real program.
#include "support/local_http_server.h"
#include "support/native_editor.h"
#include "support/png_reader.h"

#include <QDBusArgument>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Returns an empty array when the file cannot be opened, so a later decode of the result fails its
// own check instead of this helper stopping the test.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY inside this helper returns only from the helper; the failure is still recorded, but
// initTestCase goes on to build the remaining fixtures.
void writePng(const QString& path, int width, int height, QRgb color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path, "PNG"));
}

// On a failed call it logs the error and returns an empty map, so value() lookups give 0, false or
// an empty string. The QTRY_ loops below can then keep polling while an editor is still starting,
// rather than stopping at the first error.
QVariantMap stateOf(const QString& service) {
    const QDBusMessage reply = callEditor(service, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "GetState failed:" << reply.errorName() << reply.errorMessage();
        return {};
    }
    return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

// Writes the automation switch into the preference file that this config's editor reads. The
// folder is made first, and sync() flushes at once, so the very next bus call already sees the new
// value, as generationIsRefusedUntilAllowed relies on.
void allowGeneration(const PrivateConfig& config, bool allowed) {
    QDir().mkpath(QFileInfo(config.preferenceFile()).path());
    QSettings store(config.preferenceFile(), QSettings::IniFormat);
    store.setValue(QStringLiteral("automation/allow_generation"), allowed);
    store.sync();
}

} // namespace

// QtTest runs these slots in the order they are declared. withoutAnEditorActionsSayNoEditor
// depends on that order, because it must run before any test has started an editor.
class TestDrawBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void withoutAnEditorActionsSayNoEditor();
    void methodsAnswerThroughTheEditor();
    void errorsComeAsTheirNames();
    void generationIsRefusedUntilAllowed();
    void aSecondEditorIsReachedByItsOwnName();
    void commandLineActions_data();
    void commandLineActions();

private:
    // Fixtures are made once by initTestCase and shared by every test. commandLineActions also
    // runs the program with this folder as its working directory, so the relative names in its
    // rows resolve here.
    QTemporaryDir files_;
};

// Nothing below can work without the session bus. The fixtures give each way an open can fail: a
// text file named .png, a folder, a link that points at itself, and a PNG whose header claims a
// huge size.
void TestDrawBus::initTestCase() {
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    writePng(files_.filePath(QStringLiteral("a.png")), 40, 30, qRgb(200, 10, 10));
    writePng(files_.filePath(QStringLiteral("b.png")), 20, 10, qRgb(10, 200, 10));
    QFile text(files_.filePath(QStringLiteral("notes.png")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all\n");
    QVERIFY(QDir(files_.path()).mkdir(QStringLiteral("folder.png")));
    // The link's target is its own name, so resolving it loops; this feeds the "open a loop of
    // links" row.
    QVERIFY(QFile::link(files_.filePath(QStringLiteral("loop.png")),
                        files_.filePath(QStringLiteral("loop.png"))));
    QFile huge(files_.filePath(QStringLiteral("huge.png")));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // Only the header carries the size. With 8 bits and colour type 2 (RGB) it declares 20000 ×
    // 20000 = 400 000 000 pixels, yet the data is a few kilobytes of compressed zeros, so the
    // editor's size limit is tested without a large file on disk.
    huge.write(pngSignature() + pngHeaderChunk(20000, 20000, 8, 2) +
               pngChunk("IDAT", zlibCompressed(QByteArray(4096, '\0'))) + pngChunk("IEND", {}));
}

void TestDrawBus::withoutAnEditorActionsSayNoEditor() {
    QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(draw_bus::service));
    // With no editor on the bus, --state must end with status 3, a message on standard error and
    // nothing on standard output.
    const NativeRun run = runNative({QStringLiteral("--state")});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QStringLiteral("no editor is running")), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void TestDrawBus::methodsAnswerThroughTheEditor() {
    // Each test has its own PrivateConfig, so preferences written here never reach another test's
    // editor.
    PrivateConfig config;
    NativeEditor editor({}, config.environment());
    QVERIFY(editor.waitForBus());
    // The first editor owns the shared name as well as its own.
    const QString name = draw_bus::service;
    // value() is needed because isServiceRegistered returns a reply object, not a plain bool.
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value());

    // A fresh editor has no picture, so the "file" and "canvas" keys are missing rather than
    // empty.
    QVariantMap state = stateOf(name);
    QCOMPARE(state.value(QStringLiteral("objects")).toInt(), 0);
    QCOMPARE(state.value(QStringLiteral("unsaved_changes")).toBool(), false);
    QCOMPARE(state.value(QStringLiteral("ai")).toBool(), false);
    QVERIFY(!state.contains(QStringLiteral("file")));
    QVERIFY(!state.contains(QStringLiteral("canvas")));

    // The list is compared in order, so any change to the editor's actions or their order must be
    // matched here.
    const QDBusMessage actions = callEditor(name, QStringLiteral("ListActions"));
    QCOMPARE(actions.arguments().value(0).toStringList(),
             QStringList({QStringLiteral("generate_image"), QStringLiteral("open"),
                          QStringLiteral("save"), QStringLiteral("save_as"),
                          QStringLiteral("new_canvas"), QStringLiteral("undo")}));

    const QString a = files_.filePath(QStringLiteral("a.png"));
    // The second argument is the discard flag. With false, Open refuses when there are unsaved
    // changes, which a fresh editor does not have.
    QDBusMessage reply = callEditor(name, QStringLiteral("Open"), {a, false});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0).toBool(), true);
    state = stateOf(name);
    QCOMPARE(state.value(QStringLiteral("file")).toString(), a);
    // The canvas is reported as width "x" height, here 40x30 from the fixture a.png.
    QCOMPARE(state.value(QStringLiteral("canvas")).toString(), QStringLiteral("40x30"));

    // Save As writes a PNG another decoder reads, and the file becomes the
    // document's; Save then writes there.
    const QString copy = files_.filePath(QStringLiteral("copy.png"));
    reply = callEditor(name, QStringLiteral("SaveAs"), {copy});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0).toString(), copy);
    // SaveAs answers with the path it wrote. Decoding with libpng checks that file apart from Qt's
    // writer: channel 0 at (5,5) must be 200, the red that a.png was filled with.
    PngPicture saved = readPngWithLibpng(readAll(copy));
    QVERIFY(saved.ok);
    QCOMPARE(saved.width, 40);
    QCOMPARE(saved.height, 30);
    QCOMPARE(int(saved.at(5, 5)[0]), 200);
    QCOMPARE(stateOf(name).value(QStringLiteral("file")).toString(), copy);
    // The copy is removed before Save, which proves that Save writes the file again rather than
    // the file being left over from SaveAs.
    QFile::remove(copy);
    reply = callEditor(name, QStringLiteral("Save"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.arguments().value(0).toString(), copy);
    QVERIFY(readPngWithLibpng(readAll(copy)).ok);

    // Nothing to undo yet.
    reply = callEditor(name, QStringLiteral("Undo"));
    // Opening and saving leave no undo step, so Undo answers false.
    QCOMPARE(reply.arguments().value(0).toBool(), false);

    // This passes discard=false and succeeds only because the save above left nothing unsaved.
    // Afterwards both the canvas and the file are gone from the state.
    reply = callEditor(name, QStringLiteral("NewCanvas"), {false});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    state = stateOf(name);
    QVERIFY(!state.contains(QStringLiteral("canvas")));
    QVERIFY(!state.contains(QStringLiteral("file")));
}

void TestDrawBus::errorsComeAsTheirNames() {
    PrivateConfig config;
    NativeEditor editor({}, config.environment());
    QVERIFY(editor.waitForBus());
    // Calls are addressed by this editor's own name rather than the shared one, so the answers
    // come from this process whatever holds the shared name.
    const QString name = editor.ownName();

    // Each case is one bus call that must fail. "what" labels the failure message, and "error" is
    // the D-Bus error name the reply must carry.
    struct Case {
        const char* what;
        QString method;
        QVariantList arguments;
        QString error;
    };
    // Every case runs against an editor with no canvas. A missing file gets the generic service
    // error, not notDecodable. A relative path is refused with the standard InvalidArgs error, so
    // the bus takes only absolute paths, while the command line resolves relative ones (see the
    // "open relative" row).
    const QList<Case> withoutCanvas = {
        {"save", QStringLiteral("Save"), {}, draw_bus::error::noCanvas},
        {"save as",
         QStringLiteral("SaveAs"),
         {files_.filePath(QStringLiteral("x.png"))},
         draw_bus::error::noCanvas},
        {"not a png",
         QStringLiteral("Open"),
         {files_.filePath(QStringLiteral("notes.png")), false},
         draw_bus::error::notDecodable},
        {"missing file",
         QStringLiteral("Open"),
         {files_.filePath(QStringLiteral("missing.png")), false},
         draw_bus::error::service},
        {"relative path",
         QStringLiteral("Open"),
         {QStringLiteral("a.png"), false},
         QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")},
    };
    for (const Case& c : withoutCanvas) {
        const QDBusMessage reply = callEditor(name, c.method, c.arguments);
        // Only the error name is compared; the message text is printed just on failure.
        QVERIFY2(reply.type() == QDBusMessage::ErrorMessage, c.what);
        QVERIFY2(
            reply.errorName() == c.error,
            qPrintable(QStringLiteral("%1: %2 %3")
                           .arg(QLatin1String(c.what), reply.errorName(), reply.errorMessage())));
    }
    // SaveAs without a canvas must not create its target.
    QVERIFY(!QFile::exists(files_.filePath(QStringLiteral("x.png"))));
    // A failed open changed nothing.
    QVERIFY(!stateOf(name).contains(QStringLiteral("canvas")));
}

void TestDrawBus::generationIsRefusedUntilAllowed() {
    PrivateConfig config;
    LocalHttpServer server;
    // The server has one image answer queued, and the base-URL variable points the editor at it,
    // so any request made would appear in server.requests.
    server.enqueue(LocalHttpServer::imageAnswer(64, 48));
    QProcessEnvironment environment = config.environment();
    environment.insert(QStringLiteral("OPENAI_BASE_URL"), server.baseUrl());
    NativeEditor editor({}, environment);
    QVERIFY(editor.waitForBus());
    const QString name = editor.ownName();
    // The arguments are the prompt, a boolean and an empty third argument; a later call passes
    // "square" in that third place.
    const QVariantList arguments{QStringLiteral("a red fox"), false, QString()};

    QDBusMessage reply = callEditor(name, QStringLiteral("GenerateImage"), arguments);
    // Both refusals happen before any request is made. First, generation is off. After
    // allowGeneration it is on, but the environment has no key, and the server has still received
    // nothing.
    QCOMPARE(reply.errorName(), draw_bus::error::notAllowed);
    allowGeneration(config, true);
    // Allowed, but no key in use.
    reply = callEditor(name, QStringLiteral("GenerateImage"), arguments);
    QCOMPARE(reply.errorName(), draw_bus::error::noApiKey);
    QVERIFY(server.requests.isEmpty());
}

void TestDrawBus::aSecondEditorIsReachedByItsOwnName() {
    PrivateConfig config;
    // Generation is allowed in the shared preference file, so both editors below start with it on;
    // only the second gets the key and the base URL.
    allowGeneration(config, true);
    LocalHttpServer server;
    server.enqueue(LocalHttpServer::imageAnswer(64, 48));
    QProcessEnvironment keyed = config.environment();
    keyed.insert(QStringLiteral("OPENAI_BASE_URL"), server.baseUrl());
    keyed.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-test-key"));

    // The first editor opens a.png from its own command line and has no key.
    NativeEditor first({files_.filePath(QStringLiteral("a.png"))}, config.environment());
    QVERIFY(first.waitForBus());
    NativeEditor second({}, keyed);
    QVERIFY(second.waitForBus());
    // The shared name stays with the first editor.
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(draw_bus::service).value(),
             QDBusConnection::sessionBus().interface()->serviceOwner(first.ownName()).value());
    // QTRY_ is used because the picture loads after the editor is already on the bus, so the
    // canvas appears only later.
    QTRY_COMPARE(stateOf(draw_bus::service).value(QStringLiteral("canvas")).toString(),
                 QStringLiteral("40x30"));
    // The key in its environment makes the second editor report ai as true.
    QTRY_COMPARE(stateOf(second.ownName()).value(QStringLiteral("ai")).toBool(), true);

    const QDBusMessage reply = callEditor(second.ownName(), QStringLiteral("GenerateImage"),
                                          {QStringLiteral("a red fox"), false, QString()});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    // The reply value must equal 0.005 exactly; the command-line run below prints the same figure
    // as "$0.005".
    QCOMPARE(reply.arguments().value(0).toDouble(), 0.005);
    // Exactly one request reached the server, carrying the key in a Bearer authorization header.
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.first().headers.value("authorization"),
             QByteArray("Bearer sk-test-key"));
    // Without a canvas a white one of the picture's size holds it; the first
    // editor is untouched.
    QCOMPARE(stateOf(second.ownName()).value(QStringLiteral("canvas")).toString(),
             QStringLiteral("64x48"));
    // The generated picture is one object on a new 64x48 canvas, while the first editor's count
    // stays 0.
    QCOMPARE(stateOf(second.ownName()).value(QStringLiteral("objects")).toInt(), 1);
    QCOMPARE(stateOf(draw_bus::service).value(QStringLiteral("objects")).toInt(), 0);

    // Over the command line too, by --instance; the picture goes on the
    // canvas as an object.
    server.enqueue(LocalHttpServer::imageAnswer(64, 48));
    // --instance takes the editor's process id. The "wide" shape appears in the request body as
    // the size 1536x1024.
    const NativeRun run = runNative({QStringLiteral("--generate"), QStringLiteral("a blue fox"),
                                     QStringLiteral("--shape"), QStringLiteral("wide"),
                                     QStringLiteral("--instance"), QString::number(second.pid())});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QStringLiteral("$0.005\n"));
    QCOMPARE(stateOf(second.ownName()).value(QStringLiteral("objects")).toInt(), 2);
    QVERIFY(server.requests.last().body.contains("\"1536x1024\""));

    // The first editor: allowed by the shared setting, but no key there.
    const NativeRun refused =
        runNative({QStringLiteral("--generate"), QStringLiteral("x"), QStringLiteral("--instance"),
                   QString::number(first.pid())});
    // The first editor has generation allowed but no key, and the run exits with 7. In the
    // "generate refused" row, where generation is off, the status is 8 instead.
    QCOMPARE(refused.exitCode, 7);

    // The second editor now has an unsaved object and no file.
    const QString name = second.ownName();
    // The canvas came from generation, so the editor holds two unsaved objects and no file path.
    QCOMPARE(stateOf(name).value(QStringLiteral("unsaved_changes")).toBool(), true);
    const QString a = files_.filePath(QStringLiteral("a.png"));
    // Save has no path to write to and fails with noFile. Open and NewCanvas without discard are
    // refused because of the unsaved changes.
    QCOMPARE(callEditor(name, QStringLiteral("Save")).errorName(), draw_bus::error::noFile);
    QCOMPARE(callEditor(name, QStringLiteral("Open"), {a, false}).errorName(),
             draw_bus::error::unsavedChanges);
    QCOMPARE(callEditor(name, QStringLiteral("NewCanvas"), {false}).errorName(),
             draw_bus::error::unsavedChanges);
    const QString instance = QString::number(second.pid());
    // The command line maps the unsaved-changes refusal to status 4 and the missing file to 9. The
    // data rows use 5 for a missing canvas.
    QCOMPARE(
        runNative({QStringLiteral("--open"), a, QStringLiteral("--instance"), instance}).exitCode,
        4);
    QCOMPARE(runNative({QStringLiteral("--new-canvas"), QStringLiteral("--instance"), instance})
                 .exitCode,
             4);
    QCOMPARE(runNative({QStringLiteral("--save"), QStringLiteral("--instance"), instance}).exitCode,
             9);
    // None of the refusals touched the canvas: it still holds two objects.
    QCOMPARE(stateOf(name).value(QStringLiteral("objects")).toInt(), 2);

    const NativeRun undone =
        runNative({QStringLiteral("--undo"), QStringLiteral("--instance"), instance});
    // --undo prints "Undone" and removes the last object, taking the count from 2 to 1.
    QCOMPARE(undone.exitCode, 0);
    QCOMPARE(undone.out, QStringLiteral("Undone\n"));
    QCOMPARE(stateOf(name).value(QStringLiteral("objects")).toInt(), 1);
    // Unsaved again through a second generation, then discarded by Open.
    server.enqueue(LocalHttpServer::imageAnswer(64, 48));
    QCOMPARE(callEditor(name, QStringLiteral("GenerateImage"),
                        {QStringLiteral("a fox"), true, QStringLiteral("square")})
                 .type(),
             QDBusMessage::ReplyMessage);
    // Open with discard=true succeeds despite the unsaved changes and replaces everything: the
    // file is a.png, there are no objects, and nothing is unsaved.
    QCOMPARE(callEditor(name, QStringLiteral("Open"), {a, true}).type(),
             QDBusMessage::ReplyMessage);
    const QVariantMap state = stateOf(name);
    QCOMPARE(state.value(QStringLiteral("file")).toString(), a);
    QCOMPARE(state.value(QStringLiteral("objects")).toInt(), 0);
    QCOMPARE(state.value(QStringLiteral("unsaved_changes")).toBool(), false);

    // When the first editor ends, the one still running answers under the
    // shared name, and --state without --instance reaches it.
    const QString secondOwner =
        QDBusConnection::sessionBus().interface()->serviceOwner(second.ownName()).value();
    // Stopping the first editor frees the shared name, and the bus hands it to the second. The
    // second's unique connection name was captured beforehand for the comparison, which allows up
    // to 10 seconds.
    first.stop();
    QTRY_COMPARE_WITH_TIMEOUT(
        QDBusConnection::sessionBus().interface()->serviceOwner(draw_bus::service).value(),
        secondOwner, 10000);
    // --state without --instance goes through the shared name, so its output now shows the second
    // editor's file.
    const NativeRun reached = runNative({QStringLiteral("--state")}, config.environment());
    QCOMPARE(reached.exitCode, 0);
    QVERIFY2(reached.out.contains(QStringLiteral("file: ") + a), qPrintable(reached.out));
    QVERIFY2(reached.err.isEmpty(), qPrintable(reached.err));
}

// Each row gives the arguments, the expected exit status, the exact standard output and a piece
// that standard error must contain. In the output, %DIR% is replaced with the fixture folder, and
// %USAGE% marks rows whose output is only checked for the usage text.
void TestDrawBus::commandLineActions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Run in this order against one editor that starts empty.
    auto row = [](const char* name, QStringList arguments, int status, QString out,
                  QString err = {}) { QTest::newRow(name) << arguments << status << out << err; };
    // The rows build on each other. "open relative" loads a.png for "state json" and the saves,
    // and "save as" sets the path that "save" then writes to.
    row("state empty", {QStringLiteral("--state")}, 0,
        QStringLiteral("file: none\ncanvas: none\nobjects: 0\nunsaved_changes: no\nai: no\n"));
    row("save without canvas", {QStringLiteral("--save")}, 5, {},
        QStringLiteral("no picture to save"));
    row("open not png", {QStringLiteral("--open"), QStringLiteral("notes.png")}, 6, {},
        QStringLiteral("Failed to decode picture: unknown format"));
    // Every file that cannot be opened, whatever the reason, exits 6.
    row("open a folder", {QStringLiteral("--open"), QStringLiteral("folder.png")}, 6, {},
        QStringLiteral("Open failed: "));
    row("open a missing file", {QStringLiteral("--open"), QStringLiteral("missing.png")}, 6, {},
        QStringLiteral("Open failed: "));
    row("open a device", {QStringLiteral("--open"), QStringLiteral("/dev/null")}, 6, {},
        QStringLiteral("Open failed: "));
    row("open a loop of links", {QStringLiteral("--open"), QStringLiteral("loop.png")}, 6, {},
        QStringLiteral("Open failed: "));
    // A picture whose header exceeds the limit also ends with 6, with "too large" in the message.
    row("open a picture over the limit", {QStringLiteral("--open"), QStringLiteral("huge.png")},
        6, {}, QStringLiteral("too large"));
    // The relative name is resolved against the working directory, which is the fixture folder,
    // and the output shows the absolute path.
    row("open relative", {QStringLiteral("--open"), QStringLiteral("a.png")}, 0,
        QStringLiteral("Opened %DIR%/a.png\n"));
    row("state json", {QStringLiteral("--state"), QStringLiteral("--json")}, 0,
        QStringLiteral("{\"file\": \"%DIR%/a.png\", \"canvas\": \"40x30\", \"objects\": 0, "
                       "\"unsaved_changes\": false, \"ai\": false}\n"));
    row("undo nothing", {QStringLiteral("--undo")}, 0, QStringLiteral("Nothing to undo\n"));
    row("save as", {QStringLiteral("--save-as"), QStringLiteral("out.png")}, 0,
        QStringLiteral("Saved to %DIR%/out.png\n"));
    row("save", {QStringLiteral("--save")}, 0, QStringLiteral("Saved to %DIR%/out.png\n"));
    // The extension alone decides: .gif and a name with no extension both end with status 11, and
    // nothing is written.
    row("save as gif", {QStringLiteral("--save-as"), QStringLiteral("out.gif")}, 11, {},
        QStringLiteral("pictures are not saved as .gif"));
    row("save as without extension", {QStringLiteral("--save-as"), QStringLiteral("out")}, 11, {},
        QStringLiteral("has no extension"));
    // This config never had allowGeneration called, so generation is off and the status is 8.
    row("generate refused", {QStringLiteral("--generate"), QStringLiteral("a fox")}, 8, {},
        QStringLiteral("turned off"));
    row("new canvas", {QStringLiteral("--new-canvas")}, 0, QString());
    // With err empty, any standard error text passes the contains check; only the status and the
    // one-line rule apply.
    row("save after new canvas", {QStringLiteral("--save")}, 5, {});
    // No editor runs under this process id, so the status is 3, the same as with no editor at all.
    row("no such instance",
        {QStringLiteral("--state"), QStringLiteral("--instance"), QStringLiteral("999999999")}, 3,
        {}, QStringLiteral("no editor runs as process 999999999"));
    row("help", {QStringLiteral("--help")}, 0, QStringLiteral("%USAGE%"));
    row("version", {QStringLiteral("--version")}, 0, QStringLiteral("morvale-draw 0.1.0\n"));
    row("unknown option", {QStringLiteral("--frobnicate")}, 2, {},
        QStringLiteral("Unknown option 'frobnicate'"));
    row("two actions", {QStringLiteral("--save"), QStringLiteral("--undo")}, 2, {},
        QStringLiteral("cannot be combined"));
    // This must stay the last row, because commandLineActions drops the shared editor after it.
    row("discard alone", {QStringLiteral("--discard")}, 2, {},
        QStringLiteral("--discard goes only with --open or --new-canvas"));
}

void TestDrawBus::commandLineActions() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // One editor for every row, started at the first.
    static PrivateConfig config;
    // The editor and its config are static, so they last from row to row. The editor is created at
    // the first row and destroyed after "discard alone", and every run of the program reads the
    // same preferences and finds the same editor.
    static std::unique_ptr<NativeEditor> editor;
    if (!editor) {
        editor = std::make_unique<NativeEditor>(QStringList{}, config.environment());
        QVERIFY(editor->waitForBus());
    }
    // Each run uses the fixture folder as its working directory.
    const NativeRun run = runNative(arguments, config.environment(), files_.path());
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == status,
             qPrintable(QStringLiteral("status %1: %2").arg(run.exitCode).arg(run.err)));
    // %USAGE% rows check only the start of the usage text and its exit-status section.
    if (out == QLatin1String("%USAGE%")) {
        QVERIFY(run.out.startsWith(QStringLiteral("Usage: morvale_native")));
        QVERIFY(run.out.contains(QStringLiteral("Exit status:")));
    } else {
        QCOMPARE(run.out, QString(out).replace(QStringLiteral("%DIR%"), files_.path()));
    }
    if (status == 0) {
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    } else {
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    }
    // Failures other than status 2 must print exactly one line, so any Qt warning after the
    // program's own message fails here.
    if (status != 0 && status != 2) {
        // One line of our own, and nothing of Qt's after it.
        QVERIFY2(run.err.count(u'\n') == 1, qPrintable(run.err));
    }
    // Status 2 marks a misused command line. The usage text follows the message there, so the
    // one-line rule does not apply.
    if (status == 2) {
        // The usage follows the complaint.
        QVERIFY(run.err.contains(QStringLiteral("Usage: morvale_native")));
    }
    // The out.png written in this row is decoded apart from Qt; its width of 40 is that of a.png,
    // opened in an earlier row.
    if (QTest::currentDataTag() == QLatin1String("save as")) {
        const PngPicture saved =
            readPngWithLibpng(readAll(files_.filePath(QStringLiteral("out.png"))));
        QVERIFY(saved.ok);
        QCOMPARE(saved.width, 40);
    }
    if (QTest::currentDataTag() == QLatin1String("save as gif")) {
        QVERIFY(!QFile::exists(files_.filePath(QStringLiteral("out.gif"))));
    }
    if (QTest::currentDataTag() == QLatin1String("discard alone")) {
        // This ends the shared editor after the last row, so no editor outlives the test function.
        editor.reset();
    }
}

QTEST_MAIN(TestDrawBus)
#include "test_draw_bus_x11.moc"
