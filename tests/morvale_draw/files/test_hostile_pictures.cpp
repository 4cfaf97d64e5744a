/*
 * A data-driven Qt test that feeds crafted, truncated, oversized and non-file inputs to the
 * editor's Open command, then to the PNG decoder and the snapshot codec. A refused input must
 * produce exactly its expected notification and leave the open document's path, picture, objects,
 * undo history and unsaved flag as they were. An accepted input must open with the expected
 * channel count and decode to the same pixels in both readers. Each open and each pair of decodes
 * must raise peak resident memory by less than 48 MB. The anonymous helpers build PNG bytes from
 * the signature, header and chunk pieces, and the test measures memory by resetting and reading
 * the kernel's peak-RSS counter.
 */
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "raster/picture_limits.h"
#include "raster/png_codec.h"
#include "raster/snapshot_codec.h"
#include "support/fake_editor_ui.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <png.h>
#include <sys/stat.h>

namespace {

// The name is appended as given to the hostile fixture folder under the source tree.
QByteArray findingFile(const char* name) {
    return readFileBytes(QStringLiteral(MORVALE_SOURCE_DIR "/tests/data/hostile/") +
                         QLatin1String(name));
}

// Peak resident memory of this process since the last reset.
qint64 peakResidentBytes() {
    // This reads a Linux-only file. When it cannot be read, both readings give -1, their
    // difference is 0, and the memory checks pass without measuring.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // VmHWM is reported in kB. For example, "VmHWM:   51200 kB" gives "51200" after
            // mid(6), trimming and splitting, and 51200 × 1024 = 52428800 bytes.
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
        }
    }
    return -1;
}

void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        // Writing "5" to clear_refs resets the peak-RSS mark to the current RSS, so the next
        // reading covers only what follows. A failed open is ignored.
        clear.write("5");
    }
}

// Unfiltered RGB rows of a grey ramp, as the IDAT stream wants them.
QByteArray rgbRows(int width, int height) {
    QByteArray rows;
    for (int y = 0; y < height; ++y) {
        // Each scanline starts with filter type 0 (None), so a row is 1 + 3 × width bytes.
        rows.append('\0');
        for (int x = 0; x < width; ++x) {
            // The value wraps through the char cast. For example, x = 40 and y = 0 gives 280,
            // which is stored as 24.
            const char v = static_cast<char>((x + y) * 7);
            rows.append(v).append(v).append(v);
        }
    }
    return rows;
}

// If withEnd is false, the IEND chunk is left off, which the "missing IEND" row uses.
QByteArray rgbPng(int width, int height, bool withEnd = true) {
    QByteArray png = pngSignature() + pngHeaderChunk(width, height, 8, PNG_COLOR_TYPE_RGB) +
                     pngChunk("IDAT", zlibCompressed(rgbRows(width, height)));
    return withEnd ? png + pngChunk("IEND", {}) : png;
}

// A header declaring a huge picture over a short, valid start of its stream.
QByteArray hugeHeader(std::uint32_t width, std::uint32_t height) {
    // The 64 KB of zeros is a valid but short stream. For 40000 × 40000 RGBA, the header alone
    // implies 6.4e9 bytes, so the size must be refused before any buffer is allocated.
    return pngSignature() + pngHeaderChunk(width, height, 8, PNG_COLOR_TYPE_RGBA) +
           pngChunk("IDAT", zlibCompressed(QByteArray(64 * 1024, '\0'))) + pngChunk("IEND", {});
}

PngRecipe recipe(int width, int height, int colorType, int bitDepth) {
    PngRecipe r;
    r.width = width;
    r.height = height;
    r.colorType = colorType;
    r.bitDepth = bitDepth;
    // The sample count is 3 for RGB, 4 for RGBA and 1 for palette or grey.
    const int samples = colorType == PNG_COLOR_TYPE_RGB    ? 3
                        : colorType == PNG_COLOR_TYPE_RGBA ? 4
                                                           : 1;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        // Row bytes are width × samples × bitDepth / 8. For example, 5 pixels of 16-bit RGBA give
        // 5 × 4 × 16 / 8 = 40 bytes.
        for (int x = 0; x < width * samples * bitDepth / 8; ++x) {
            row.push_back(static_cast<std::uint8_t>(
                colorType == PNG_COLOR_TYPE_PALETTE ? (x + y) % 2 : x * 5 + y));
        }
        r.rows.push_back(row);
    }
    return r;
}

QString tooLarge(std::int64_t width, std::int64_t height) {
    // The expected text is built with the same reason function the code under test uses, so only
    // the prefix is fixed here.
    return QStringLiteral("Open failed: ") + pictureTooLargeReason(width, height);
}

const QString notDecodable = QStringLiteral("Failed to decode PNG");

} // namespace

// Every way a picture can arrive broken or oversized, through the Open
// command and through the history's reader: each is refused with its message
// and changes nothing, or (the last rows) opens as the picture it is, and
// none of them makes the process allocate much.
class TestHostilePictures : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hostileFile_data();
    void hostileFile();

private:
    // The directory, UI and state are rebuilt for every data row, so queued answers and
    // notifications never carry between rows.
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<EditorScreenState> state;
    FakeEditorUi ui;
};

void TestHostilePictures::init() {
    directory = std::make_unique<QTemporaryDir>();
    // Assigning a fresh FakeEditorUi empties the answer queues and notifications left by the
    // previous row.
    ui = FakeEditorUi();
    state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    state->setUp();
}

void TestHostilePictures::cleanup() {
    // The state is destroyed before the temporary directory that holds the files it opened.
    state.reset();
    directory.reset();
}

void TestHostilePictures::hostileFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("special"); // "pipe" or "folder" instead of bytes
    QTest::addColumn<QString>("message"); // empty: the picture opens
    QTest::addColumn<int>("channels");    // of a picture that opens

    QTest::newRow("chunk length of 2 GB")
        << findingFile("chunk-length-2gb.png") << QString() << notDecodable << 0;
    // This fixture's header declares the dimensions in the row name.
    QTest::newRow("header of 1311768576 x 13369352")
        << findingFile("snapshot-reader-header-size.png") << QString()
        << tooLarge(1311768576, 13369352) << 0;
    QTest::newRow("16515104 x 32 rgba") << findingFile("snapshot-reader-2gb-zero-fill.png")
                                        << QString() << tooLarge(16515104, 32) << 0;
    QTest::newRow("bad IDAT CRC, file")
        << findingFile("bad-idat-crc.png") << QString() << notDecodable << 0;
    QTest::newRow("40000 x 40000 over a short stream")
        << hugeHeader(40000, 40000) << QString() << tooLarge(40000, 40000) << 0;
    // The single compressed zero byte cannot fill even one row, but the header must be refused
    // first.
    QTest::newRow("100000 x 100000 with a tiny IDAT")
        << pngSignature() + pngHeaderChunk(100000, 100000, 8, PNG_COLOR_TYPE_RGB) +
               pngChunk("IDAT", zlibCompressed("\0")) + pngChunk("IEND", {})
        << QString() << tooLarge(100000, 100000) << 0;
    // Qt keeps a row's bits in an int: the limit on a row is named.
    QTest::newRow("150000000 x 1")
        << hugeHeader(150000000, 1) << QString()
        << QStringLiteral("Open failed: the picture is too wide (150000000 × 1 pixels; at most "
                          "67108863 in a row)")
        << 0;
    // Refused by its first bytes, not after reading 1.2 GB.
    // No reader knows it, so it is no PNG either.
    QTest::newRow("1.2 GB of junk")
        << QByteArray() << QStringLiteral("junk")
        << QStringLiteral("Failed to decode picture: unknown format") << 0;
    const QByteArray whole = rgbPng(200, 120);
    QTest::newRow("truncated halfway")
        << whole.left(whole.size() / 2) << QString() << notDecodable << 0;
    QByteArray badCrc = whole;
    // IEND fills the last 12 bytes and the IDAT CRC the 4 before them, so size − 17 is the last
    // IDAT data byte. Flipping its low bit leaves the stored CRC mismatched.
    badCrc[whole.size() - 12 - 5] = static_cast<char>(badCrc[whole.size() - 12 - 5] ^ 1);
    QTest::newRow("bad IDAT CRC") << badCrc << QString() << notDecodable << 0;
    QByteArray pastTheEnd = pngSignature() + pngHeaderChunk(4, 4, 8, PNG_COLOR_TYPE_RGB) +
                            pngChunk("IDAT", zlibCompressed(rgbRows(4, 4)));
    // The 8-byte signature plus the 25-byte IHDR chunk puts the IDAT length at offset 33. Setting
    // its second big-endian byte to 0x40 adds 0x40 << 16 = 4194304.
    pastTheEnd[8 + 25 + 1] = 0x40; // the IDAT length now reaches 4 MB past the end
    QTest::newRow("chunk length past the end") << pastTheEnd << QString() << notDecodable << 0;
    QTest::newRow("named pipe") << QByteArray() << QStringLiteral("pipe")
                                << QStringLiteral("Open failed: not a regular file (a named pipe)")
                                << 0;
    QTest::newRow("folder") << QByteArray() << QStringLiteral("folder")
                            << QStringLiteral("Open failed: not a regular file (a folder)") << 0;

    // Every row decoded and the zlib checksum matched: kept.
    QTest::newRow("missing IEND") << rgbPng(30, 20, false) << QString() << QString() << 3;
    // The colour key adds an alpha channel, so RGB opens with 4 channels.
    QTest::newRow("rgb with a tRNS colour key")
        << findingFile("rgb-trns.png") << QString() << QString() << 4;
    QTest::newRow("16-bit rgba") << writePngWithLibpng(recipe(5, 4, PNG_COLOR_TYPE_RGBA, 16))
                                 << QString() << QString() << 4;
    PngRecipe palette = recipe(6, 3, PNG_COLOR_TYPE_PALETTE, 8);
    // There are two RGB entries, red then blue. Index 0 stays opaque, and index 1 gets alpha 60.
    palette.palette = {255, 0, 0, 0, 0, 255};
    palette.transparency = {255, 60};
    QTest::newRow("palette with transparency")
        << writePngWithLibpng(palette) << QString() << QString() << 4;
    PngRecipe interlaced = recipe(9, 9, PNG_COLOR_TYPE_RGB, 8);
    interlaced.interlaced = true;
    QTest::newRow("interlaced") << writePngWithLibpng(interlaced) << QString() << QString() << 3;
    QTest::newRow("1 x 1") << rgbPng(1, 1) << QString() << QString() << 3;
    // A one-pixel-wide, 30000-row picture checks per-row handling at a large height.
    QTest::newRow("1 x 30000") << rgbPng(1, 30000) << QString() << QString() << 3;
}

void TestHostilePictures::hostileFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, special);
    QFETCH(QString, message);
    QFETCH(int, channels);

    // A document with an object, history and unsaved changes.
    const QString openedPath = directory->filePath(QStringLiteral("opened.png"));
    // This opens a 40 × 30 picture so that a refused open has a path, an image and history to
    // preserve.
    writeFileBytes(openedPath, rgbPng(40, 30));
    QVERIFY(QCoro::waitFor(state->openPath(openedPath)));
    state->pushUndo();
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 0),
                                                          QPointF(5, 5), palette::red, 3.0));
    state->unsavedChanges = true;
    // The cache key identifies the loaded image. An unchanged key shows that a refused open did
    // not replace it.
    const qint64 pictureKey = state->baseImage->image().cacheKey();

    const QString path = directory->filePath(QStringLiteral("hostile.png"));
    if (special == QStringLiteral("pipe")) {
        // The 0600 mode makes a named pipe at the path, with no writer attached.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (special == QStringLiteral("folder")) {
        QVERIFY(QDir(directory->path()).mkdir(QStringLiteral("hostile.png")));
    } else if (special == QStringLiteral("junk")) {
        QFile junk(path);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, '\x5a'));
        // Extending to 1200 << 20 = 1258291200 bytes leaves everything after the first 4096 bytes
        // as a hole. The open must decide from the first bytes.
        QVERIFY(junk.resize(qint64(1200) << 20)); // the rest sparse
    } else {
        writeFileBytes(path, bytes);
    }

    resetPeakResident();
    const qint64 residentBefore = peakResidentBytes();
    // The fake UI answers the file dialog with this path and confirms that unsaved changes may be
    // discarded.
    ui.openPathAnswers.push_back(path);
    ui.confirmAnswers.push_back(true); // the unsaved changes may go
    QCoro::waitFor(state->openFile());
    const qint64 openPeak = peakResidentBytes() - residentBefore;
    // The limit 48 << 20 is 50331648 bytes. A failure message reports the measured growth.
    QVERIFY2(openPeak < (48 << 20), qPrintable(QString::number(openPeak)));
    if (special == QStringLiteral("junk")) {
        // The junk file is removed at once, so its 1.2 GB size does not outlive the row.
        QFile::remove(path);
    }

    if (!message.isEmpty()) {
        // On refusal, exactly one notification appears and every part of the prior document is
        // unchanged, including fileTasks returning to 0.
        QCOMPARE(ui.notifications, QStringList{message});
        QCOMPARE(state->filePath, openedPath);
        QCOMPARE(state->baseImage->image().cacheKey(), pictureKey);
        QCOMPARE(state->objects.size(), std::size_t(1));
        QCOMPARE(state->undoStack.size(), std::size_t(1));
        QVERIFY(state->unsavedChanges);
        QCOMPARE(state->fileTasks, 0);
    } else {
        QVERIFY2(ui.notifications.isEmpty(), qPrintable(ui.notifications.join(',')));
        // On success, the path moves to the new file and the drawn objects are cleared.
        QCOMPARE(state->filePath, path);
        QCOMPARE(state->baseImage->channels(), channels);
        QVERIFY(state->objects.empty());
    }
    if (!special.isEmpty()) {
        // Pipes, folders and junk have no bytes to hand to the decoders.
        return;
    }

    // The history's reader: the same verdict, and the target kept when it
    // refuses. What opens decodes to the same pixels in both.
    const Raster untouched(3, 3, 4, {1, 2, 3, 4});
    Raster target = untouched.detachedCopy();
    resetPeakResident();
    const qint64 before = peakResidentBytes();
    const bool decoded = decodePngInto(bytes, target);
    SnapshotCodec codec;
    Raster codecTarget = untouched.detachedCopy();
    const bool codecDecoded = codec.decodeInto(bytes, codecTarget);
    // One window covers both decoders, so their combined peak must stay under the limit.
    const qint64 readerPeak = peakResidentBytes() - before;
    QVERIFY2(readerPeak < (48 << 20), qPrintable(QString::number(readerPeak)));
    // Both readers must accept exactly the rows that the Open command accepts.
    QCOMPARE(decoded, message.isEmpty());
    QCOMPARE(codecDecoded, message.isEmpty());
    if (message.isEmpty()) {
        // An accepted picture must match what the Open command loaded, pixel for pixel.
        QVERIFY(samePixels(target, *state->baseImage));
        QVERIFY(samePixels(codecTarget, *state->baseImage));
    } else {
        QVERIFY(samePixels(target, untouched));
        QVERIFY(samePixels(codecTarget, untouched));
    }
}

QTEST_MAIN(TestHostilePictures)
#include "test_hostile_pictures.moc"
