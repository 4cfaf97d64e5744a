/*
 * Checks where createPrivateTempFile puts its files and with which modes. It uses
 * XDG_RUNTIME_DIR's morvale-draw when that is usable; otherwise it uses morvale-draw-<euid> under
 * TMPDIR, or a random morvale-draw- directory there when that name is taken. init points both
 * variables at fresh temporary directories, and cleanup unsets them before removing the
 * directories.
 */
#include "core/editor_error.h"
#include "files/private_temp.h"
#include "support/png_reader.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns the file type and permission bits, e.g. S_IFDIR | 0700 for an owner-only directory.
// lstat reports a link as a link, and the result is 0 when nothing is at the path.
mode_t modeOf(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & (S_IFMT | 07777);
}

} // namespace

class TestPrivateTemp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void filesAreOwnerOnlyInAPrivateDirectory();
    void plantedLinksAreNeverFollowed();
    void unusableDirectoriesAreSkipped_data();
    void unusableDirectoriesAreSkipped();

private:
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<QTemporaryDir> temp;
};

void TestPrivateTemp::init() {
    runtime = std::make_unique<QTemporaryDir>();
    temp = std::make_unique<QTemporaryDir>();
    // The runtime directory is made owner-only, since a runtime directory open to others is passed
    // over.
    QFile::setPermissions(runtime->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    qputenv("TMPDIR", QFile::encodeName(temp->path()));
}

void TestPrivateTemp::cleanup() {
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TMPDIR");
    runtime.reset();
    temp.reset();
}

void TestPrivateTemp::filesAreOwnerOnlyInAPrivateDirectory() {
    // The two timestamps bracket the call, for the name check below.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The second argument is the content written to the file.
    const QString path = createPrivateTempFile(QStringLiteral("morvale_paste_"), "picture");
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const QString directory = runtime->filePath(QStringLiteral("morvale-draw"));
    QCOMPARE(QFileInfo(path).absolutePath(), directory);
    QCOMPARE(modeOf(directory), mode_t(S_IFDIR | 0700));
    QCOMPARE(modeOf(path), mode_t(S_IFREG | 0600));
    QCOMPARE(readFileBytes(path), QByteArray("picture"));

    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("^morvale_paste_(\\d+)\\.png$"))
            .match(QFileInfo(path).fileName());
    QVERIFY2(name.hasMatch(), qPrintable(path));
    const qint64 milliseconds = name.captured(1).toLongLong();
    // The name's number is the creation time in milliseconds since the epoch.
    QVERIFY(milliseconds >= before && milliseconds <= after);

    // Two files in the same millisecond get names of their own.
    const QString second = createPrivateTempFile(QStringLiteral("morvale_paste_"));
    QVERIFY(second != path);
    QCOMPARE(readFileBytes(path), QByteArray("picture"));
    removeTempFile(path);
    removeTempFile(second);
    // Both removals leave the private directory empty.
    QVERIFY(QDir(directory).isEmpty());
}

void TestPrivateTemp::plantedLinksAreNeverFollowed() {
    const QString directory = privateTempDirectory();
    const QString target = temp->filePath(QStringLiteral("victim"));
    writeFileBytes(target, "keep me");
    // Links at every name the next half second could use, dangling or not.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QStringList links;
    // The loop plants 505 names, from 5 ms before now to 499 ms after. Odd milliseconds link to
    // the existing victim and even ones to a path that does not exist.
    for (qint64 ms = now - 5; ms < now + 500; ++ms) {
        const QString link = directory + QStringLiteral("/morvale_capture_%1.png").arg(ms);
        const QString pointee = ms % 2 ? target : temp->filePath(QStringLiteral("absent"));
        QVERIFY(QFile::link(pointee, link));
        links << link;
    }

    const QString path = createPrivateTempFile(QStringLiteral("morvale_capture_"), "new");

    QVERIFY(!links.contains(path));
    QVERIFY(!QFileInfo(path).isSymLink());
    QCOMPARE(readFileBytes(path), QByteArray("new"));
    QCOMPARE(readFileBytes(target), QByteArray("keep me"));
    // Nothing was created through a dangling link.
    QVERIFY(!QFileInfo::exists(temp->filePath(QStringLiteral("absent"))));
    // Every planted link is still in place.
    for (const QString& link : links) {
        QVERIFY(QFileInfo(link).isSymLink());
    }
}

void TestPrivateTemp::unusableDirectoriesAreSkipped_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected"); // "runtime", "shared" or "random"
    QTest::newRow("no runtime directory") << QStringLiteral("unset") << QStringLiteral("shared");
    QTest::newRow("runtime directory open to others")
        << QStringLiteral("open runtime") << QStringLiteral("shared");
    QTest::newRow("our name is a link") << QStringLiteral("linked") << QStringLiteral("shared");
    QTest::newRow("our name is open to others")
        << QStringLiteral("open ours") << QStringLiteral("shared");
    QTest::newRow("shared name taken by an open directory")
        << QStringLiteral("shared taken") << QStringLiteral("random");
}

void TestPrivateTemp::unusableDirectoriesAreSkipped() {
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    const QString ours = runtime->filePath(QStringLiteral("morvale-draw"));
    // The shared fallback is named with the effective user id; elsewhere is where the "linked" row
    // points ours.
    const QString shared = temp->filePath(QStringLiteral("morvale-draw-%1").arg(geteuid()));
    const QString elsewhere = temp->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    if (setting == u"unset") {
        qunsetenv("XDG_RUNTIME_DIR");
    } else if (setting == u"open runtime") {
        // Opens the runtime directory to group and others (0755).
        chmod(QFile::encodeName(runtime->path()).constData(), 0755);
    } else if (setting == u"linked") {
        QVERIFY(QFile::link(elsewhere, ours));
    } else if (setting == u"open ours") {
        QVERIFY(QDir().mkdir(ours));
        chmod(QFile::encodeName(ours).constData(), 0777);
    } else if (setting == u"shared taken") {
        // With no runtime directory and the shared name taken by a 0777 directory, only a random
        // name is left.
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(QDir().mkdir(shared));
        chmod(QFile::encodeName(shared).constData(), 0777);
    }

    const QString path = createPrivateTempFile(QStringLiteral("morvale_clipboard_"));
    const QString directory = QFileInfo(path).absolutePath();
    if (expected == u"shared") {
        QCOMPARE(directory, shared);
    } else {
        // A random directory has the morvale-draw- prefix but is not the uid-named one.
        QVERIFY2(directory.startsWith(temp->filePath(QStringLiteral("morvale-draw-"))) &&
                     directory != shared,
                 qPrintable(directory));
    }
    QCOMPARE(modeOf(directory), mode_t(S_IFDIR | 0700));
    QCOMPARE(modeOf(path), mode_t(S_IFREG | 0600));
    // Nothing was created through the link into elsewhere.
    QVERIFY(QDir(elsewhere).isEmpty());
}

QTEST_GUILESS_MAIN(TestPrivateTemp)
#include "test_private_temp.moc"
