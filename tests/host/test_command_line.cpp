// How the program reads its command line, before anything starts.
#include "command_line.h"
#include "start_request.h"

#include <QTest>

Q_DECLARE_METATYPE(CommandLine::Kind)

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    void captureOptions();
    void remoteOptions();
    void editorReadsBackWhatTheHostPasses_data();
    void editorReadsBackWhatTheHostPasses();
};

namespace {
// Puts a program name first, as a real argument list has, and fixes the caller's folder at
// /work/here so relative paths resolve to a known place: remoteOptions expects "../pics/./a.png"
// to become "/work/pics/a.png".
CommandLine parse(QStringList arguments) {
    arguments.prepend(QStringLiteral("morvale_native"));
    return parseCommandLine(arguments, QStringLiteral("/work/here"));
}
} // namespace

// Each row gives the arguments after the program name, the kind of command line expected, and a
// piece of text that the parser's message must contain.
void TestCommandLine::kinds_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Kind>("kind");
    QTest::addColumn<QString>("text");
    using K = CommandLine::Kind;
    // Text defaults to empty, so rows that leave it out in effect check only the kind.
    auto row = [](const char* name, QStringList arguments, K kind, QString text = {}) {
        QTest::newRow(name) << arguments << kind << text;
    };
    row("nothing", {}, K::editor);
    row("file", {QStringLiteral("a.png")}, K::editor);
    // After "--", "--capture" is taken as a file name, not an option, so the kind stays editor.
    row("file after --", {QStringLiteral("--"), QStringLiteral("--capture")}, K::editor);
    row("help", {QStringLiteral("--help")}, K::help, QStringLiteral("Usage: morvale_native"));
    row("short help", {QStringLiteral("-h")}, K::help, QStringLiteral("Usage: morvale_native"));
    row("help names the formats Save As writes", {QStringLiteral("--help")}, K::help,
        QStringLiteral("(.png, .jpg, .jpeg or .webp)"));
    // --help is honoured even when another argument would be a usage error on its own, here --full
    // without --capture.
    row("help wins over a bad option", {QStringLiteral("--help"), QStringLiteral("--full")},
        K::help);
    row("version", {QStringLiteral("--version")}, K::version, QStringLiteral("morvale-draw "));
    row("unknown", {QStringLiteral("--nope")}, K::usageError,
        QStringLiteral("Unknown option 'nope'"));
    row("missing value", {QStringLiteral("--open")}, K::usageError,
        QStringLiteral("Missing value after '--open'"));
    row("two files", {QStringLiteral("a.png"), QStringLiteral("b.png")}, K::usageError,
        QStringLiteral("only one file"));
    row("file and action", {QStringLiteral("a.png"), QStringLiteral("--save")}, K::usageError,
        QStringLiteral("a file cannot be given with --save"));
    row("capture and action", {QStringLiteral("--capture"), QStringLiteral("--undo")},
        K::usageError, QStringLiteral("--capture and --undo cannot be combined"));
    row("delay without capture", {QStringLiteral("--delay"), QStringLiteral("2")}, K::usageError,
        QStringLiteral("--delay goes only with --capture"));
    row("negative delay",
        {QStringLiteral("--capture"), QStringLiteral("--delay"), QStringLiteral("-1")},
        K::usageError, QStringLiteral("--delay takes a number"));
    // Each value is rejected with the same message: not finite, negative, or above the accepted
    // range. The value goes into the row name so every row's name is distinct.
    for (const char* notANumber : {"nan", "NaN", "inf", "-inf", "3601", "-0.5"}) {
        row(qPrintable(QStringLiteral("delay %1").arg(QLatin1String(notANumber))),
            {QStringLiteral("--capture"), QStringLiteral("--delay"), QLatin1String(notANumber)},
            K::usageError, QStringLiteral("--delay takes a number"));
    }
    row("json with open", {QStringLiteral("--open"), QStringLiteral("a"), QStringLiteral("--json")},
        K::usageError, QStringLiteral("--json goes only with --state"));
    row("discard with save", {QStringLiteral("--save"), QStringLiteral("--discard")}, K::usageError,
        QStringLiteral("--discard goes only with"));
    row("bad shape",
        {QStringLiteral("--generate"), QStringLiteral("x"), QStringLiteral("--shape"),
         QStringLiteral("round")},
        K::usageError, QStringLiteral("--shape is square, wide or tall"));
    // A prompt of only spaces counts as no prompt.
    row("empty prompt", {QStringLiteral("--generate"), QStringLiteral("  ")}, K::usageError,
        QStringLiteral("needs a prompt"));
    row("instance alone", {QStringLiteral("--instance"), QStringLiteral("12")}, K::usageError,
        QStringLiteral("--instance goes only with"));
    row("bad instance",
        {QStringLiteral("--state"), QStringLiteral("--instance"), QStringLiteral("x")},
        K::usageError, QStringLiteral("--instance takes a process id"));
    row("open twice",
        {QStringLiteral("--open"), QStringLiteral("a"), QStringLiteral("--open"),
         QStringLiteral("b")},
        K::usageError, QStringLiteral("--open is given more than once"));
    // --state alone is a complete remote request.
    row("state", {QStringLiteral("--state")}, K::remote);
    row("capture", {QStringLiteral("--capture")}, K::capture);
}

// Checks the kind, and that the message contains the row's text; on failure the actual message is
// printed.
void TestCommandLine::kinds() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Kind, kind);
    QFETCH(QString, text);
    const CommandLine line = parse(arguments);
    QCOMPARE(line.kind, kind);
    QVERIFY2(line.text.contains(text), qPrintable(line.text));
}

// Capture options are read into line.capture, and no file is set.
void TestCommandLine::captureOptions() {
    const CommandLine line =
        parse({QStringLiteral("--capture"), QStringLiteral("--delay"), QStringLiteral("1.5"),
               QStringLiteral("--full"), QStringLiteral("--copy")});
    QCOMPARE(line.kind, CommandLine::Kind::capture);
    // The delay is given in seconds and stored in milliseconds: 1.5 becomes 1500.
    QCOMPARE(line.capture.delayMs, 1500);
    QVERIFY(line.capture.fullScreen);
    QVERIFY(line.capture.copy);
    QVERIFY(!line.file);
}

// Covers the three remote actions (open, generate and state) together with the options that go
// with each.
void TestCommandLine::remoteOptions() {
    CommandLine line =
        parse({QStringLiteral("--open"), QStringLiteral("../pics/./a.png"),
               QStringLiteral("--discard"), QStringLiteral("--instance"), QStringLiteral("4242")});
    QCOMPARE(line.kind, CommandLine::Kind::remote);
    QCOMPARE(line.remote.action, RemoteRequest::Action::open);
    // Made absolute against the caller's folder: the editor runs elsewhere.
    QCOMPARE(line.remote.argument, QStringLiteral("/work/pics/a.png"));
    QVERIFY(line.remote.discard);
    // The instance is optional; here it is set to the parsed process id.
    QCOMPARE(line.remote.instance, std::optional<qint64>(4242));

    // Reassigning from a fresh parse replaces every field, so nothing carries over from the open
    // request.
    line = parse({QStringLiteral("--generate"), QStringLiteral("a fox"), QStringLiteral("--shape"),
                  QStringLiteral("tall"), QStringLiteral("--transparent")});
    QCOMPARE(line.remote.action, RemoteRequest::Action::generate);
    QCOMPARE(line.remote.argument, QStringLiteral("a fox"));
    QCOMPARE(line.remote.shape, std::optional<QString>(QStringLiteral("tall")));
    QVERIFY(line.remote.transparent);

    line = parse({QStringLiteral("--state"), QStringLiteral("--json")});
    QCOMPARE(line.remote.action, RemoteRequest::Action::state);
    QVERIFY(line.remote.json);
}

// Rows for a round trip through startArguments and parseStartArguments.
void TestCommandLine::editorReadsBackWhatTheHostPasses_data() {
    QTest::addColumn<bool>("capture");
    QTest::addColumn<QString>("file");
    QTest::newRow("nothing") << false << QString();
    QTest::newRow("file") << false << QStringLiteral("/tmp/a.png");
    // A file whose name looks like an option must still come back as a file, not as --capture.
    QTest::newRow("file named like an option") << false << QStringLiteral("--capture");
    QTest::newRow("capture") << true << QString();
}

// Builds a StartRequest, turns it into arguments, parses those back, and expects every field to be
// the same.
void TestCommandLine::editorReadsBackWhatTheHostPasses() {
    QFETCH(bool, capture);
    QFETCH(QString, file);
    StartRequest request;
    request.capture = capture;
    if (!file.isEmpty()) {
        request.file = file;
    }
    if (capture) {
        // Capture fields get values other than their defaults, so the round trip shows they are
        // really carried across.
        request.delayMs = 2500;
        request.fullScreen = true;
        request.copy = true;
    }
    const StartRequest back = parseStartArguments(startArguments(request));
    QCOMPARE(back.capture, request.capture);
    QCOMPARE(back.file, request.file);
    QCOMPARE(back.delayMs, request.delayMs);
    QCOMPARE(back.fullScreen, request.fullScreen);
    QCOMPARE(back.copy, request.copy);
    // What earlier hosts and tests pass, a bare path, still opens.
    QCOMPARE(parseStartArguments({QStringLiteral("b.png")}).file,
             std::optional<QString>(QStringLiteral("b.png")));
}

// QTEST_MAIN builds main() and runs every private slot; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
