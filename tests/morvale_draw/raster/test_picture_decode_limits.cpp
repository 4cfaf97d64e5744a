#include "files/picture_file.h"
#include "raster/picture_decode.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MORVALE_UNDER_ASAN 1
#endif
#endif
#if defined(MORVALE_UNDER_ASAN) || defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

namespace {

// In the child: reads and decodes one file the way Open, paste and capture
// do, and prints what came of it on one line.
int decodeInChild(const char* path) {
    const LoadedPicture loaded = readPictureFile(QFile::decodeName(path), PictureFormat::any);
    const DecodedPicture& decoded = loaded.decoded;
    if (loaded.readFailure) {
        std::printf("unreadable\n");
    } else if (decoded.raster) {
        std::printf("opened %d %d\n", decoded.raster->width(), decoded.raster->height());
    } else {
        const char* failure = decoded.failure == DecodedPicture::Failure::tooLarge ? "tooLarge"
                              : decoded.failure == DecodedPicture::Failure::outOfMemory
                                  ? "outOfMemory"
                                  : "notDecodable";
        std::printf("%s\n", failure);
    }
    std::fflush(stdout);
    return 0;
}

// In the child: the same, but the decode is called off 50 ms after it
// starts, as a later Open calls off the one still reading.
int decodeStoppedInChild(const char* path) {
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    const QByteArray bytes = file.readAll();
    std::atomic<bool> stop{false};
    DecodedPicture decoded;
    std::thread worker([&] { decoded = decodeAnyPicture(bytes, &stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    worker.join();
    std::printf("%s\n", decoded.raster ? "opened" : "stopped");
    std::fflush(stdout);
    return 0;
}

struct ChildRun {
    QByteArray output;
    qint64 peakResidentBytes = -1;
    bool exitedCleanly = false;
};

// Runs this program on `path` in a child of its own and takes the child's
// peak resident memory from the kernel when it is reaped.
ChildRun runChild(const QString& path, const char* mode = "--decode") {
    ChildRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray file = QFile::encodeName(path);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(mode),
                    const_cast<char*>(file.constData()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, n);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid) {
        run.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakResidentBytes = qint64(usage.ru_maxrss) * 1024;
    }
    run.output = run.output.trimmed();
    return run;
}

QString hostile(const char* name) {
    return QStringLiteral(MORVALE_SOURCE_DIR "/tests/data/hostile/") + QLatin1String(name);
}

} // namespace

// Small files that declare huge pictures, each decoded in a child process
// whose peak memory the kernel reports: a file is refused or opened, and
// either way the decoder takes no more memory than the picture's own RGBA
// pixels and a quarter more (over what the bare process takes).
class TestPictureDecodeLimits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void hostileFile_data();
    void hostileFile();
    void aDecodeCalledOffGivesNothing();
    void iconOpensItsLargestEntry_data();
    void iconOpensItsLargestEntry();

private:
    qint64 baseline = 0;
};

void TestPictureDecodeLimits::initTestCase() {
    // An empty file is refused before anything is decoded: what the bare
    // process takes.
    const ChildRun bare = runChild(QStringLiteral("/dev/null"));
    QVERIFY(bare.exitedCleanly);
    baseline = bare.peakResidentBytes;
    QVERIFY(baseline > 0);
}

void TestPictureDecodeLimits::hostileFile_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("outcome"); // the child's line
    QTest::addColumn<qint64>("pixels");      // of what opens, for the ceiling
    QTest::addColumn<int>("ceilingPercent"); // of those pixels' RGBA size

    const auto refused = [](const char* name, const char* outcome) {
        QTest::newRow(name) << hostile(name) << QByteArray(outcome) << qint64(0) << 0;
    };
    // Too short to hold the pixels their headers declare: refused before the
    // reader allocates them.
    refused("huge-frame-29-bytes.gif", "notDecodable");
    refused("bmp-12000x12000-354-bytes.bmp", "notDecodable");
    refused("bmp-1x150000000-354-bytes.bmp", "notDecodable");
    refused("jpeg-patched-12000x12000.jpg", "notDecodable");
    // Found by fuzzing: stray bytes between segments, which libjpeg skips,
    // hid the frame header from the check.
    refused("jpeg-stray-bytes-before-frame.jpg", "notDecodable");
    refused("jpeg-stray-byte-before-tables.jpg", "notDecodable");
    // The directory says 16 x 16; the PNG inside says 16000 x 16000.
    refused("ico-lying-directory.ico", "tooLarge");

    // Valid files of 144 million pixels within the limit: they open, the
    // reader's picture converted in its own memory.
    const auto opened = [](const char* name, int percent) {
        QTest::newRow(name) << hostile(name) << QByteArray("opened 12000 12000")
                            << qint64(12000) * 12000 << percent;
    };
    opened("rle8-12000x12000.bmp", 125);
    opened("tiff-12000x12000-shared-strips.tif", 125);
    // libwebp decodes lossless data into a whole-picture buffer of its own
    // before it writes the reader's picture: twice the RGBA size at most.
    opened("webp-12000x12000-no-bits.webp", 200);
}

void TestPictureDecodeLimits::hostileFile() {
    QFETCH(QString, path);
    QFETCH(QByteArray, outcome);
    QFETCH(qint64, pixels);
    QFETCH(int, ceilingPercent);

    const ChildRun run = runChild(path);
    QVERIFY(run.exitedCleanly);
    QCOMPARE(run.output, outcome);
    // A refusal allocates nothing of the picture's size: what the bare
    // process takes and a little more.
    const qint64 ceiling = baseline + pixels * 4 * ceilingPercent / 100 + (16 << 20);
    // AddressSanitizer's shadow memory and quarantine say nothing of the
    // decoder's own peak.
    if (underAddressSanitizer)
        return;
    QVERIFY2(run.peakResidentBytes <= ceiling,
             qPrintable(QStringLiteral("%1 MiB over a ceiling of %2 MiB")
                            .arg(run.peakResidentBytes >> 20)
                            .arg(ceiling >> 20)));
}

// A decode called off gives nothing, however far it got. (A TIFF is read to
// its end first: libtiff writes outside its strip buffer when a read fails
// half way.)
void TestPictureDecodeLimits::aDecodeCalledOffGivesNothing() {
    const ChildRun run =
        runChild(hostile("tiff-12000x12000-shared-strips.tif"), "--decode-stopped");
    QVERIFY(run.exitedCleanly);
    QCOMPARE(run.output, QByteArray("stopped"));
}

// An ICO holds one picture per screen size: the largest is the one opened,
// wherever the directory lists it.
void TestPictureDecodeLimits::iconOpensItsLargestEntry_data() {
    QTest::addColumn<QList<int>>("sides");
    QTest::newRow("largest last") << QList<int>{16, 32, 48};
    QTest::newRow("largest first") << QList<int>{48, 16, 32};
    QTest::newRow("largest between") << QList<int>{16, 48, 32};
}

void TestPictureDecodeLimits::iconOpensItsLargestEntry() {
    QFETCH(QList<int>, sides);
    QList<QByteArray> pngs;
    for (int side : sides) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(QColor(side, 100, 200, 255));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        pngs << png;
    }
    QByteArray ico;
    const auto put16 = [&ico](int v) { ico.append(char(v & 0xff)).append(char(v >> 8 & 0xff)); };
    const auto put32 = [&](qint64 v) {
        put16(int(v & 0xffff));
        put16(int(v >> 16 & 0xffff));
    };
    put16(0);
    put16(1);
    put16(int(sides.size()));
    qint64 offset = 6 + 16 * sides.size();
    for (int i = 0; i < sides.size(); ++i) {
        ico.append(char(sides[i])).append(char(sides[i])).append('\0').append('\0');
        put16(1);
        put16(32);
        put32(pngs[i].size());
        put32(offset);
        offset += pngs[i].size();
    }
    for (const QByteArray& png : pngs) {
        ico += png;
    }
    const DecodedPicture decoded = decodeAnyPicture(ico);
    QVERIFY(decoded.raster);
    QCOMPARE(decoded.format, QStringLiteral("ICO"));
    QCOMPARE(decoded.raster->width(), 48);
    QCOMPARE(decoded.raster->height(), 48);
    QCOMPARE(int(decoded.raster->pixel(5, 5).r), 48);
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) {
        QCoreApplication app(argc, argv);
        return decodeInChild(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--decode-stopped") == 0) {
        QCoreApplication app(argc, argv);
        return decodeStoppedInChild(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestPictureDecodeLimits test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_picture_decode_limits.moc"
