/*
 * Checks that reading a picture file early, before the editor asks for it, changes nothing about
 * what the editor then shows. `early_picture::begin` starts a read for one path.
 * `early_picture::take` hands that read over once, and only for the same path. `openAtStart`
 * builds a fresh fake UI and editor state for each open, so an open that takes the early read can
 * be compared with a plain open of the same file. The comparison covers good pictures, files that
 * fail to open, and a read begun for a different file.
 */
#include "editor/editor_screen_state.h"
#include "files/early_picture.h"
#include "raster/display_conversion.h"
#include "raster/picture_limits.h"
#include "support/fake_editor_ui.h"
#include "support/png_reader.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <png.h>

namespace {

// A screenshot-like PNG written by libpng.
QByteArray screenshotPng(int width, int height, int channels) {
    // Red is `x * 3` cut to a byte, so it wraps: at width 300 and x = 100 it becomes 300 - 256 =
    // 44. Any channel count other than 4 gives an RGB file.
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colorType = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < width; ++x) {
            row.insert(row.end(), {std::uint8_t(x * 3), std::uint8_t(y * 5), 90});
            if (channels == 4) {
                // With four channels, the left half is opaque (255) and the right half has alpha
                // 100, so both alpha values pass through the read.
                row.push_back(std::uint8_t(x < width / 2 ? 255 : 100));
            }
        }
        recipe.rows.push_back(row);
    }
    return writePngWithLibpng(recipe);
}

// A flat 40 by 30 JPEG. `failuresKeepTheirMessage` saves it under a .png name to check that the
// content, not the extension, decides how the file opens.
QByteArray jpegPicture() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// What an editor shows after opening `path` as the command line does: the
// notifications, and the picture when there is one.
struct Opened {
    QStringList notifications;
    std::optional<Raster> picture;
    QImage display;
};

// Each call uses its own UI and state, so notifications from one open never mix with another's.
// `begin` runs before `openChosenFile`, so the open finds the read waiting. `waitFor` blocks until
// the open coroutine has finished.
Opened openAtStart(const QString& path, bool readEarly) {
    FakeEditorUi ui;
    EditorScreenState state;
    state.setUi(&ui);
    state.setUp();
    if (readEarly) {
        early_picture::begin(path);
    }
    QCoro::waitFor(state.openChosenFile(path));
    return {ui.notifications, state.baseImage, state.displayImage};
}

} // namespace

class TestEarlyPicture : public QObject {
    Q_OBJECT
private slots:
    void earlyReadIsThePictureOpened_data();
    void earlyReadIsThePictureOpened();
    void failuresKeepTheirMessage_data();
    void failuresKeepTheirMessage();
    void readForAnotherFileIsDropped();

private:
    // Shared by every row. Paths carry the channel count or the data tag, so rows never overwrite
    // each other's files.
    QTemporaryDir directory;
};

void TestEarlyPicture::earlyReadIsThePictureOpened_data() {
    QTest::addColumn<int>("channels");
    QTest::newRow("rgb") << 3;
    QTest::newRow("rgba") << 4;
}

void TestEarlyPicture::earlyReadIsThePictureOpened() {
    QFETCH(int, channels);
    const QByteArray file = screenshotPng(300, 200, channels);
    const QString path = directory.filePath(QStringLiteral("shot-%1.png").arg(channels));
    writeFileBytes(path, file);
    const PngPicture expected = readPngWithLibpng(file);

    // What the early read hands over: the picture and its display copy.
    early_picture::begin(path);
    // The first `take` for the path that `begin` was given returns a valid future whose result has
    // the decoded raster and its converted display image.
    QFuture<ReadPicture> early = early_picture::take(path);
    QVERIFY(early.isValid());
    const ReadPicture read = early.result();
    QVERIFY(!read.loaded.readFailure);
    QVERIFY(read.loaded.decoded.raster);
    QVERIFY(samePngRows(expected, *read.loaded.decoded.raster));
    QImage converted;
    refreshDisplay(*read.loaded.decoded.raster, converted);
    QCOMPARE(read.display, converted);
    // A second `take` has nothing left to hand over.
    QVERIFY(!early_picture::take(path).isValid()); // handed over once

    // The open takes it, and the editor shows what a plain open shows.
    const Opened plain = openAtStart(path, false);
    // The plain open runs first, so it cannot have consumed the early read that this open is meant
    // to take.
    const Opened fromEarly = openAtStart(path, true);
    // Nothing is left to take after the open, which shows the open took the read rather than
    // reading the file again beside it.
    QVERIFY(!early_picture::take(path).isValid());
    QVERIFY(fromEarly.notifications.isEmpty());
    QVERIFY(fromEarly.picture);
    QVERIFY(samePngRows(expected, *fromEarly.picture));
    QCOMPARE(fromEarly.display, plain.display);
    QCOMPARE(fromEarly.display, converted);
}

void TestEarlyPicture::failuresKeepTheirMessage_data() {
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::addColumn<QString>("message");  // the start of the notification
    const QByteArray png = screenshotPng(64, 48, 4);
    QTest::newRow("cut-off png") << png.left(png.size() / 2)
                                 << QStringLiteral("Failed to decode PNG");
    QByteArray damaged = png;
    // XOR 0x5a on the byte 30 from the end. The IEND chunk is the last 12 bytes, so this byte lies
    // 18 bytes before it, in the chunk ahead of IEND.
    damaged[damaged.size() - 30] = char(damaged[damaged.size() - 30] ^ 0x5a);
    QTest::newRow("damaged png") << damaged << QStringLiteral("Failed to decode PNG");
    // The eight signature bytes alone: a PNG with no chunks at all.
    QTest::newRow("signature only") << png.left(8) << QStringLiteral("Failed to decode PNG");
    // A well-formed header declaring 40000 by 40000 with almost no data. The refusal has to come
    // from the size check, whose reason text ends the expected message.
    QTest::newRow("too large") << pngSignature() + pngHeaderChunk(40000, 40000, 8, 6) +
                                      pngChunk("IDAT", zlibCompressed(QByteArray(64, '\0'))) +
                                      pngChunk("IEND", {})
                               << QStringLiteral("Open failed: ") +
                                      pictureTooLargeReason(40000, 40000);
    // Empty bytes mean no file is written, so the open fails on a missing path.
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("Open failed: ");
    QTest::newRow("jpeg opens") << jpegPicture() << QString();
}

void TestEarlyPicture::failuresKeepTheirMessage() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = directory.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()));
    // An empty row leaves the path absent rather than creating an empty file.
    if (!bytes.isEmpty()) {
        writeFileBytes(path, bytes);
    }
    const Opened plain = openAtStart(path, false);
    const Opened fromEarly = openAtStart(path, true);
    // Whatever a plain open says, the open with an early read must say word for word.
    QCOMPARE(fromEarly.notifications, plain.notifications);
    if (message.isEmpty()) {
        QVERIFY(fromEarly.notifications.isEmpty());
        QVERIFY(fromEarly.picture && plain.picture);
        QCOMPARE(fromEarly.picture->image(), plain.picture->image());
    } else {
        // A failing row gives exactly one notification starting with the row's message, and no
        // picture.
        QCOMPARE(fromEarly.notifications.size(), 1);
        QVERIFY2(fromEarly.notifications.front().startsWith(message),
                 qPrintable(fromEarly.notifications.front()));
        QVERIFY(!fromEarly.picture);
    }
}

void TestEarlyPicture::readForAnotherFileIsDropped() {
    const QString path = directory.filePath(QStringLiteral("named.png"));
    const QString other = directory.filePath(QStringLiteral("other.png"));
    writeFileBytes(path, screenshotPng(64, 48, 3));
    writeFileBytes(other, screenshotPng(32, 16, 3));
    early_picture::begin(path);
    // A `take` for a different path returns nothing.
    QVERIFY(!early_picture::take(other).isValid());
    // The mismatched `take` also discards the read for `path`, so nothing is left for it either.
    QVERIFY(!early_picture::take(path).isValid());

    // The open of another file reads that file.
    early_picture::begin(path);
    // The early read is for `path`, yet opening `other` must show `other`: its width is 32, where
    // `path` is 64.
    const Opened opened = openAtStart(other, false);
    QVERIFY(opened.picture);
    QCOMPARE(opened.picture->width(), 32);
}

QTEST_MAIN(TestEarlyPicture)
#include "test_early_picture.moc"
