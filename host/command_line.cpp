/*
 * Turns the program's arguments into one CommandLine naming the mode to run (editor, capture,
 * remote action, help, version or usage error) with its settings. parseCommandLine declares every
 * option on a QCommandLineParser and lets help, then version, win over everything else. It then
 * rejects, in order: repeated valued options, more than one of --capture and the actions, more
 * than one file or a file beside a mode, and options used outside their mode. Only then does it
 * fill the capture or remote request, or else leave the editor mode with its optional file. Each
 * rejection stops at the first problem as a usageError carrying a one-line message, and nothing is
 * printed here.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

const QString nameOpen = QStringLiteral("open");
const QString nameSaveAs = QStringLiteral("save-as");
const QString nameGenerate = QStringLiteral("generate");

// Builds an option that takes no value; descriptions are passed empty throughout because --help
// prints the hand-written usageText, not the parser's own help.
QCommandLineOption flag(const QStringList& names, const QString& description) {
    return QCommandLineOption(names, description);
}

// Builds an option that takes a value; valueName is only a placeholder, and each further
// occurrence on the command line adds one more entry to parser.values().
QCommandLineOption valued(const QString& name, const QString& description,
                          const QString& valueName) {
    return QCommandLineOption(QStringList{name}, description, valueName);
}

// Every rejection goes through here, so a usage error carries only its kind and message while
// file, capture and remote keep their defaults.
CommandLine usageError(const QString& message) {
    CommandLine line;
    line.kind = CommandLine::Kind::usageError;
    line.text = message;
    return line;
}

} // namespace

// Both --version and the application object report this same string, taken from the
// MORVALE_VERSION macro.
QString programVersion() {
    return QStringLiteral(MORVALE_VERSION);
}

// Kept by hand rather than generated by the parser, so an option added to parseCommandLine or a
// status added to exit_status must be added here too; the codes listed match the constants in
// command_line.h.
QString usageText() {
    return QStringLiteral(
        "Usage: morvale_native [FILE]\n"
        "       morvale_native --capture [--delay SECONDS] [--full | --last-region]\n"
        "                      [--output FILE] [--copy]\n"
        "       morvale_native ACTION [--instance PID]\n"
        "\n"
        "Marks up screenshots and other pictures. With FILE, opens that picture.\n"
        "\n"
        "Options:\n"
        "  -h, --help               Show this help and exit.\n"
        "  -v, --version            Show the version and exit.\n"
        "  --capture                Start with a region capture of the screen; the\n"
        "                           editor opens with the picture, Escape ends;\n"
        "                           a failure is told on standard error (status 1).\n"
        "  --delay SECONDS          Wait this long before the capture.\n"
        "  --full                   Capture the whole screen, without a selection.\n"
        "  --last-region            Capture the region of the last selection again,\n"
        "                           without a selection.\n"
        "  --output FILE            Write the capture to FILE (.png, .jpg, .jpeg or\n"
        "                           .webp) and exit, without the editor.\n"
        "  --copy                   Also put the captured picture on the clipboard.\n"
        "\n"
        "Actions on a running editor (over D-Bus, com.morvale.Draw1):\n"
        "  --state [--json]         Print the file, canvas, objects, unsaved changes\n"
        "                           and whether an AI key is set.\n"
        "  --open PATH [--discard]  Open a picture; --discard drops unsaved changes.\n"
        "  --save                   Save to the current file.\n"
        "  --save-as PATH           Save to PATH in the format its extension names\n"
        "                           (.png, .jpg, .jpeg or .webp).\n"
        "  --new-canvas [--discard] Close the picture.\n"
        "  --undo                   Undo the last edit.\n"
        "  --generate PROMPT [--transparent] [--shape square|wide|tall]\n"
        "                           Generate a picture (only when allowed in\n"
        "                           Settings); prints the price in dollars.\n"
        "  --instance PID           Reach the editor of that process instead of the\n"
        "                           first one started.\n"
        "\n"
        "Exit status:\n"
        "  0   success\n"
        "  1   the editor could not start, or the capture failed\n"
        "  2   wrong command line\n"
        "  3   no running editor answers\n"
        "  4   the editor has unsaved changes (add --discard)\n"
        "  5   the editor has no picture\n"
        "  6   the file is not a picture the editor can open\n"
        "  7   no AI key is set\n"
        "  8   generation from outside is not allowed in Settings\n"
        "  9   the picture has no file yet (use --save-as)\n"
        "  10  the editor reported another failure; --output: the file could not\n"
        "      be written\n"
        "  11  the name's extension is not .png, .jpg, .jpeg or .webp\n"
        "  12  a dialog is open in the editor; try again once it is answered\n"
        "  13  a later --open or --new-canvas replaced this --open\n"
        "  14  --capture --output: the selection was cancelled, nothing written\n");
}

// The first argument is the program name, which the parser skips; workingDir is used only to make
// --output, --open and --save-as paths absolute, while a plain FILE is kept as typed.
CommandLine parseCommandLine(const QStringList& arguments, const QString& workingDir) {
    QCommandLineParser parser;
    // Options after a file name still count as options, so "pic.png --capture" is caught below as
    // a file given with --capture rather than taken as a second file.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help = flag({QStringLiteral("h"), QStringLiteral("help")}, {});
    const QCommandLineOption version = flag({QStringLiteral("v"), QStringLiteral("version")}, {});
    const QCommandLineOption capture = flag({QStringLiteral("capture")}, {});
    const QCommandLineOption delay = valued(QStringLiteral("delay"), {}, QStringLiteral("s"));
    const QCommandLineOption full = flag({QStringLiteral("full")}, {});
    const QCommandLineOption copy = flag({QStringLiteral("copy")}, {});
    const QCommandLineOption lastRegion = flag({QStringLiteral("last-region")}, {});
    const QCommandLineOption output = valued(QStringLiteral("output"), {}, QStringLiteral("file"));
    const QCommandLineOption state = flag({QStringLiteral("state")}, {});
    const QCommandLineOption json = flag({QStringLiteral("json")}, {});
    const QCommandLineOption open = valued(nameOpen, {}, QStringLiteral("path"));
    const QCommandLineOption discard = flag({QStringLiteral("discard")}, {});
    const QCommandLineOption save = flag({QStringLiteral("save")}, {});
    const QCommandLineOption saveAs = valued(nameSaveAs, {}, QStringLiteral("path"));
    const QCommandLineOption newCanvas = flag({QStringLiteral("new-canvas")}, {});
    const QCommandLineOption undo = flag({QStringLiteral("undo")}, {});
    const QCommandLineOption generate = valued(nameGenerate, {}, QStringLiteral("prompt"));
    const QCommandLineOption transparent = flag({QStringLiteral("transparent")}, {});
    const QCommandLineOption shape = valued(QStringLiteral("shape"), {}, QStringLiteral("shape"));
    const QCommandLineOption instance =
        valued(QStringLiteral("instance"), {}, QStringLiteral("pid"));
    parser.addOptions({help,      version, capture,  delay,       full,    copy,    lastRegion,
                       output,    state,   json,     open,        discard, save,    saveAs,
                       newCanvas, undo,    generate, transparent, shape,   instance});

    // Fails on an unknown option or on a valued option left without its value, such as a trailing
    // --delay; the parser's own message becomes the usage error.
    if (!parser.parse(arguments)) {
        return usageError(parser.errorText());
    }
    CommandLine line;
    // Help is checked before version and before every mode check, so "--help --state --capture"
    // still prints help and returns status 0.
    if (parser.isSet(help)) {
        line.kind = CommandLine::Kind::help;
        line.text = usageText();
        return line;
    }
    if (parser.isSet(version)) {
        line.kind = CommandLine::Kind::version;
        line.text = QStringLiteral("morvale-draw %1\n").arg(programVersion());
        return line;
    }
    // The parser keeps every occurrence, so "--delay 1 --delay 2" yields two values; instead of
    // silently using one of them, such a repeat is refused, naming the option.
    for (const QCommandLineOption* once :
         {&delay, &output, &open, &saveAs, &generate, &shape, &instance}) {
        if (parser.values(*once).size() > 1) {
            return usageError(QStringLiteral("--%1 is given more than once").arg(once->names()[0]));
        }
    }

    // Maps each action flag to its request action; the array order fixes the order in which the
    // flags are named in the combination message.
    struct ActionOption {
        const QCommandLineOption* option;
        RemoteRequest::Action action;
    };
    const ActionOption actionOptions[] = {
        {&state, RemoteRequest::Action::state},         {&open, RemoteRequest::Action::open},
        {&save, RemoteRequest::Action::save},           {&saveAs, RemoteRequest::Action::saveAs},
        {&newCanvas, RemoteRequest::Action::newCanvas}, {&undo, RemoteRequest::Action::undo},
        {&generate, RemoteRequest::Action::generate},
    };
    QStringList chosen;
    for (const ActionOption& entry : actionOptions) {
        if (parser.isSet(*entry.option)) {
            chosen << QStringLiteral("--") + entry.option->names().constFirst();
            // With several actions set, the last one would win here, but that case is refused just
            // below, so any line that gets past it holds the one action given.
            line.remote.action = entry.action;
        }
    }
    if (parser.isSet(capture)) {
        // Put first so the message reads, for example, "--capture and --state cannot be combined".
        chosen.prepend(QStringLiteral("--capture"));
    }
    if (chosen.size() > 1) {
        return usageError(
            QStringLiteral("%1 cannot be combined").arg(chosen.join(QStringLiteral(" and "))));
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        return usageError(QStringLiteral("only one file can be opened"));
    }
    if (!files.isEmpty() && !chosen.isEmpty()) {
        return usageError(QStringLiteral("a file cannot be given with %1").arg(chosen.first()));
    }

    // Options that belong to one mode only.
    using Action = RemoteRequest::Action;
    // Since more than one mode was refused above, this is true exactly when one action and no
    // --capture was given; with no action, line.remote.action keeps its default of state, so
    // isRemote, not the action alone, decides the remote mode.
    const bool isRemote = !chosen.isEmpty() && !parser.isSet(capture);
    // Yields a usage error when the option was given where it is not allowed, naming in `with` the
    // mode it belongs to; otherwise nothing.
    const auto misplaced = [&](const QCommandLineOption& option, bool allowed,
                               const QString& with) -> std::optional<CommandLine> {
        if (parser.isSet(option) && !allowed) {
            return usageError(
                QStringLiteral("--%1 goes only with %2").arg(option.names().constFirst(), with));
        }
        return std::nullopt;
    };
    const Action action = line.remote.action;
    // Every check is evaluated and the first problem in list order is returned: "--state --copy
    // --instance 0" reports --copy, because instance is allowed with an action and its value is
    // checked only later.
    for (const auto& problem :
         {misplaced(delay, parser.isSet(capture), QStringLiteral("--capture")),
          misplaced(full, parser.isSet(capture), QStringLiteral("--capture")),
          misplaced(copy, parser.isSet(capture), QStringLiteral("--capture")),
          misplaced(lastRegion, parser.isSet(capture), QStringLiteral("--capture")),
          misplaced(output, parser.isSet(capture), QStringLiteral("--capture")),
          misplaced(json, isRemote && action == Action::state, QStringLiteral("--state")),
          misplaced(discard, isRemote && (action == Action::open || action == Action::newCanvas),
                    QStringLiteral("--open or --new-canvas")),
          misplaced(transparent, isRemote && action == Action::generate,
                    QStringLiteral("--generate")),
          misplaced(shape, isRemote && action == Action::generate, QStringLiteral("--generate")),
          misplaced(instance, isRemote, QStringLiteral("an action on a running editor"))}) {
        if (problem) {
            return *problem;
        }
    }

    // Misplaced options were refused above, so only the capture's own settings are read here.
    if (parser.isSet(capture)) {
        line.kind = CommandLine::Kind::capture;
        if (parser.isSet(delay)) {
            bool ok = false;
            const double seconds = parser.value(delay).toDouble(&ok);
            // Written so that nan, which compares false with everything, fails.
            if (!ok || !(seconds >= 0 && seconds <= 3600)) {
                return usageError(
                    QStringLiteral("--delay takes a number of seconds from 0 to 3600"));
            }
            // Seconds become whole milliseconds, rounded to nearest: 2.5 gives 2500, 0.0004 gives
            // 0, and the largest allowed value, 3600, gives 3600000, well within int.
            line.capture.delayMs = qRound(seconds * 1000);
        }
        line.capture.fullScreen = parser.isSet(full);
        line.capture.copy = parser.isSet(copy);
        line.capture.lastRegion = parser.isSet(lastRegion);
        // Both skip the selection but name different regions, so they are refused together.
        if (line.capture.fullScreen && line.capture.lastRegion) {
            return usageError(QStringLiteral("--full and --last-region cannot be combined"));
        }
        if (parser.isSet(output)) {
            const QString path = parser.value(output);
            // An explicitly empty value, as in --output "", gets past the parser and is caught
            // here.
            if (path.isEmpty()) {
                return usageError(QStringLiteral("--output needs a file name"));
            }
            // Made absolute against the caller's directory and normalised: with workingDir
            // /home/u, "../pics/./a.png" becomes /home/pics/a.png, while an absolute path is only
            // cleaned.
            line.capture.output = QDir::cleanPath(QDir(workingDir).absoluteFilePath(path));
        }
        return line;
    }
    if (isRemote) {
        line.kind = CommandLine::Kind::remote;
        RemoteRequest& remote = line.remote;
        const QDir here(workingDir);
        if (action == Action::open || action == Action::saveAs) {
            // Only open and save-as carry a path; the same empty check and absolute, cleaned form
            // apply as for --output, with the message naming the flag actually given.
            const QString path = parser.value(action == Action::open ? open : saveAs);
            if (path.isEmpty()) {
                return usageError(QStringLiteral("%1 needs a path").arg(chosen.first()));
            }
            remote.argument = QDir::cleanPath(here.absoluteFilePath(path));
        } else if (action == Action::generate) {
            remote.argument = parser.value(generate);
            // A prompt of only spaces is refused, but an accepted prompt is stored untrimmed.
            if (remote.argument.trimmed().isEmpty()) {
                return usageError(QStringLiteral("--generate needs a prompt"));
            }
        }
        // Copied as given; options set outside their action were refused above, so each is true
        // only alongside the action it belongs to.
        remote.discard = parser.isSet(discard);
        remote.json = parser.isSet(json);
        remote.transparent = parser.isSet(transparent);
        if (parser.isSet(shape)) {
            const QString value = parser.value(shape);
            // Matched exactly and case-sensitively, so "Wide" is refused; without --shape the
            // optional stays empty and the canvas decides.
            if (value != QLatin1String("square") && value != QLatin1String("wide") &&
                value != QLatin1String("tall")) {
                return usageError(QStringLiteral("--shape is square, wide or tall"));
            }
            remote.shape = value;
        }
        if (parser.isSet(instance)) {
            bool ok = false;
            // toLongLong fails on text such as "12abc", and zero or negatives are refused too, so
            // only a positive process id reaches the request.
            const qint64 pid = parser.value(instance).toLongLong(&ok);
            if (!ok || pid <= 0) {
                return usageError(QStringLiteral("--instance takes a process id"));
            }
            remote.instance = pid;
        }
        return line;
    }
    // Editor mode, the default kind: the file is kept as typed, relative or not, and stays absent
    // when none was given.
    if (!files.isEmpty()) {
        line.file = files.first();
    }
    return line;
}
