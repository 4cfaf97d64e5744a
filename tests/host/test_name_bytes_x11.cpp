// File names that are no valid UTF-8, through the real program: opened from
// its command line and saved with --save-as from another run of it, with
// the names' bytes kept.
#include "path_bytes.h"
#include "support/native_editor.h"
#include "support/png_reader.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The names in a folder, as the bytes the file system holds.
QList<QByteArray> namesIn(const QByteArray& folder) {
    // opendir takes the folder as bytes and the names come back as stored, with no decoding. A
    // folder that cannot be read gives an empty list, and "." and ".." are left out.
    QList<QByteArray> names;
    DIR* directory = ::opendir(folder.constData());
    if (!directory) {
        return names;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") {
            names << name;
        }
    }
    ::closedir(directory);
    return names;
}

bool writeBytes(const QByteArray& path, const QByteArray& bytes) {
    // POSIX open takes the path as bytes with no text conversion; mode 0644 applies only when the
    // file is created.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // The result is true only if a single write took every byte and close succeeded; a short write
    // counts as failure.
    const bool whole = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && whole;
}

QByteArray readBytes(const QByteArray& path) {
    QByteArray bytes;
    // The file is read in 64 KiB chunks until end of file or an error; a file that cannot be
    // opened gives an empty result.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return bytes;
    }
    char buffer[65536];
    ssize_t count = 0;
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, count);
    }
    ::close(fd);
    return bytes;
}

// A shell word that printf turns into exactly `bytes`.
QString printfWord(const QByteArray& bytes) {
    // Each byte becomes a backslash and three octal digits; for example, byte 65 gives "\101".
    // printf rebuilds any byte this way, whatever it is.
    QString word;
    for (const char c : bytes) {
        word += QStringLiteral("\\%1").arg(unsigned(static_cast<unsigned char>(c)), 3, 8,
                                           QLatin1Char('0'));
    }
    return word;
}

// The program's arguments handed over as bytes: QProcess would pass text,
// which cannot hold these names, so a shell builds them with printf.
QStringList shellRunning(const QList<QByteArray>& arguments) {
    // "$0" is the program path, passed after the script to sh -c. exec replaces the shell with the
    // program, so the process id that QProcess reports is the editor's own, which the bus name and
    // --instance below rely on.
    QString script = QStringLiteral("exec \"$0\"");
    for (const QByteArray& argument : arguments) {
        script += QStringLiteral(" \"$(printf '%1')\"").arg(printfWord(argument));
    }
    return {QStringLiteral("-c"), script, nativeProgramPath};
}

} // namespace

class TestNameBytes : public QObject {
    Q_OBJECT
private slots:
    void openedFromTheCommandLineAndSavedUnderItsBytes();
};

void TestNameBytes::openedFromTheCommandLineAndSavedUnderItsBytes() {
    QTemporaryDir files;
    PrivateConfig config;
    const QByteArray folder = QFile::encodeName(files.path());
    // The source is written through writeBytes, so its name reaches the file system as these exact
    // bytes.
    const QByteArray source = folder + "/pic-\xFF\xFE.png";
    QImage picture(37, 23, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
    }
    QVERIFY(writeBytes(source, png));

    QProcess editor;
    editor.setProcessEnvironment(config.environment());
    // The editor's output goes to the test's own output. The scope guard ends the editor on every
    // return, first terminating it and killing it if it has not finished within 10 s.
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(QStringLiteral("/bin/sh"), shellRunning({source}));
    QVERIFY(editor.waitForStarted());
    auto stop = qScopeGuard([&] {
        editor.terminate();
        if (!editor.waitForFinished(10000)) {
            editor.kill();
            editor.waitForFinished();
        }
    });
    // The bus name is derived from the process id, which is the editor's own because of exec.
    const QString service = draw_bus::serviceFor(editor.processId());
    QVERIFY(QTest::qWaitFor(
        [&] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(service).value();
        },
        30000));
    QVariantMap state;
    // The editor registers on the bus before its picture is loaded, so polling goes on until the
    // state holds a canvas.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QDBusMessage reply = callEditor(service, QStringLiteral("GetState"));
            state = qdbus_cast<QVariantMap>(reply.arguments().value(0));
            return state.contains(QStringLiteral("canvas"));
        },
        30000));
    QCOMPARE(state.value(QStringLiteral("canvas")).toString(), QStringLiteral("37x23"));
    // The file's name comes over the bus as its bytes.
    QCOMPARE(pathToBytes(pathFromBus(state.value(QStringLiteral("file")).toString())), source);

    // Saved by name from another run of the program.
    const QByteArray target = folder + "/out-\xFD.png";
    QProcess action;
    action.setProcessEnvironment(config.environment());
    // A separate run saves by --instance; its standard output must carry the target's exact bytes.
    action.start(QStringLiteral("/bin/sh"),
                 shellRunning({"--save-as", target, "--instance",
                               QByteArray::number(editor.processId())}));
    QVERIFY(action.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return action.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(action.exitCode(), 0);
    QCOMPARE(action.readAllStandardOutput(), "Saved to " + target + "\n");

    QList<QByteArray> names = namesIn(folder);
    std::sort(names.begin(), names.end());
    // Sorted, the folder holds exactly the source and the target, so no name was written in
    // another form.
    QCOMPARE(names, (QList<QByteArray>{"out-\xFD.png", "pic-\xFF\xFE.png"}));
    const PngPicture saved = readPngWithLibpng(readBytes(target));
    QVERIFY(saved.ok);
    QCOMPARE(saved.width, 37);
    QCOMPARE(saved.height, 23);
    // Channel 1 at (5,5) must be 200, the green of the fill.
    QCOMPARE(saved.at(5, 5)[1], std::uint8_t(200));

    // Save writes the same name again.
    const QDBusMessage again = callEditor(service, QStringLiteral("Save"));
    // Save writes to the target that --save-as made current, and the folder still holds only two
    // names.
    QCOMPARE(again.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(pathToBytes(pathFromBus(again.arguments().value(0).toString())), target);
    names = namesIn(folder);
    QCOMPARE(names.size(), 2);

    // And --open reaches such a name too.
    QProcess open;
    open.setProcessEnvironment(config.environment());
    // --open with --discard loads the source again by its bytes, and the state then reports it as
    // the file.
    open.start(QStringLiteral("/bin/sh"),
               shellRunning({"--open", source, "--discard", "--instance",
                             QByteArray::number(editor.processId())}));
    QVERIFY(open.waitForStarted());
    QVERIFY(QTest::qWaitFor([&] { return open.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(open.exitCode(), 0);
    state = qdbus_cast<QVariantMap>(
        callEditor(service, QStringLiteral("GetState")).arguments().value(0));
    QCOMPARE(pathToBytes(pathFromBus(state.value(QStringLiteral("file")).toString())), source);
}

QTEST_MAIN(TestNameBytes)
#include "test_name_bytes_x11.moc"
