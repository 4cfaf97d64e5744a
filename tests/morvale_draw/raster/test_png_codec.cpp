/*
 * Tests the PNG decoder, the PNG encoder and SnapshotCodec, using libpng and zlib as independent
 * readers. Decoding is checked on files libpng writes in several colour types and bit depths, and
 * on damaged or foreign bytes. Encoding is checked for Paeth filters, the compression level hint
 * and 1 MiB IDAT chunks. SnapshotCodec must produce plain PNG, reuse its bytes for an unchanged
 * raster, and rewrite changed bands in place in decodeInto, leaving a shared or failed target
 * untouched. Helpers build screen-like and noisy rasters and compare a raster with libpng's
 * reading row by row.
 */
#include "raster/png_codec.h"
#include "raster/snapshot_codec.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>
#include <png.h>
#include <zlib.h>

// Lets Rgba and Raster be columns in the data-driven tests.
Q_DECLARE_METATYPE(Rgba)
Q_DECLARE_METATYPE(Raster)

namespace {

using Row = std::vector<std::uint8_t>;

// A picture like a screen: flat areas, repeated rows, a few noisy spots.
Raster screenLikeRaster(int width, int height, int channels) {
    Raster raster(width, height, channels, {240, 240, 240, 255});
    // The fixed seed 3 makes every call give the same raster, which
    // unchangedRasterSharesSnapshotBytes relies on when it builds the picture a second time.
    QRandomGenerator random(3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Blocks 16 pixels wide and 9 rows high fill where the block indices sum to a multiple
            // of 5. For example, x 0 to 15 with y 0 to 8 gives 0 and is filled, and x 16 to 31
            // with the same rows gives 1 and is not. The blue channel is x cut to 8 bits.
            if ((x / 16 + y / 9) % 5 == 0) {
                raster.setPixel(x, y, {20, 90, std::uint8_t(x), 200});
            } else if (x % 37 == 0) {
                raster.setPixel(x, y, {std::uint8_t(random.bounded(256)), 10, 10, 255});
            }
        }
    }
    return raster;
}

// Requires libpng to read 8-bit samples with the raster's channel count, then compares width times
// channels bytes per row, so any row padding in the raster is left out.
void compareToLibpng(const QByteArray& bytes, const Raster& raster) {
    const PngPicture decoded = readPngWithLibpng(bytes);
    QVERIFY(decoded.ok);
    QCOMPARE(decoded.width, raster.width());
    QCOMPARE(decoded.height, raster.height());
    QCOMPARE(decoded.bitDepth, 8);
    QCOMPARE(decoded.channels, raster.channels());
    for (int y = 0; y < raster.height(); ++y) {
        QVERIFY2(std::memcmp(decoded.at(0, y), raster.constScanLine(y),
                             static_cast<std::size_t>(raster.width()) * raster.channels()) == 0,
                 qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }
}

// The result of save is not checked, so a failed encode gives empty bytes.
QByteArray qtEncoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

class TestPngCodec : public QObject {
    Q_OBJECT
private slots:
    void decodeKeepsOrWidensLayout_data();
    void decodeKeepsOrWidensLayout();
    void decodeRejects_data();
    void decodeRejects();
    void plainFilesDecodeAsLibpngReadsThem_data();
    void plainFilesDecodeAsLibpngReadsThem();
    void anyImageSniffsContent();
    void savedPngIsPaethLevel6_data();
    void savedPngIsPaethLevel6();
    void snapshotIsPlainPng_data();
    void snapshotIsPlainPng();
    void unchangedRasterSharesSnapshotBytes();
    void decodeIntoRewritesChangedBands();
    void decodeIntoLeavesSharedTargetAlone();
    void damagedSnapshotLeavesTargetAlone();
};

void TestPngCodec::decodeKeepsOrWidensLayout_data() {
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<int>("channels");
    QTest::addColumn<Rgba>("firstPixel");
    QTest::addColumn<Rgba>("lastPixel");

    // Two pixels per row, and the height comes from the row count. Rows hold the raw bytes libpng
    // takes at the given bit depth.
    auto recipe = [](int colorType, int bitDepth, std::vector<Row> rows) {
        PngRecipe s;
        s.width = 2;
        s.height = static_cast<int>(rows.size());
        s.colorType = colorType;
        s.bitDepth = bitDepth;
        s.rows = std::move(rows);
        return s;
    };
    QTest::newRow("rgb stays three channels")
        << writePngWithLibpng(recipe(PNG_COLOR_TYPE_RGB, 8, {{1, 2, 3, 4, 5, 6}})) << 3
        << Rgba{1, 2, 3, 255} << Rgba{4, 5, 6, 255};
    QTest::newRow("rgba stays four channels")
        << writePngWithLibpng(recipe(PNG_COLOR_TYPE_RGBA, 8, {{1, 2, 3, 0, 4, 5, 6, 128}})) << 4
        << Rgba{1, 2, 3, 0} << Rgba{4, 5, 6, 128};
    // 16-bit samples are big-endian: the pairs 1,9 and 252,255 keep their high bytes, 1 and 252.
    QTest::newRow("16-bit rgb keeps the high bytes")
        << writePngWithLibpng(
               recipe(PNG_COLOR_TYPE_RGB, 16, {{1, 9, 2, 9, 3, 9, 250, 0, 251, 0, 252, 255}}))
        << 3 << Rgba{1, 2, 3, 255} << Rgba{250, 251, 252, 255};
    QTest::newRow("16-bit rgba") << writePngWithLibpng(
                                        recipe(PNG_COLOR_TYPE_RGBA, 16,
                                               {{1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}}))
                                 << 4 << Rgba{1, 2, 3, 4} << Rgba{5, 6, 7, 8};
    QTest::newRow("grey becomes rgb")
        << writePngWithLibpng(recipe(PNG_COLOR_TYPE_GRAY, 8, {{0, 200}})) << 3 << Rgba{0, 0, 0, 255}
        << Rgba{200, 200, 200, 255};
    // 0x40 is the bits 0100 0000, so the two 1-bit pixels are 0 and 1, which widen to 0 and 255.
    QTest::newRow("1-bit grey widens to 8 bits")
        << writePngWithLibpng(recipe(PNG_COLOR_TYPE_GRAY, 1, {{0x40}})) << 3 << Rgba{0, 0, 0, 255}
        << Rgba{255, 255, 255, 255};
    QTest::newRow("grey with alpha becomes rgba")
        << writePngWithLibpng(recipe(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {{10, 20, 30, 40}})) << 4
        << Rgba{10, 10, 10, 20} << Rgba{30, 30, 30, 40};
    // Two palette entries, red and blue, picked by the indices 0 and 1.
    PngRecipe palette = recipe(PNG_COLOR_TYPE_PALETTE, 8, {{0, 1}});
    palette.palette = {255, 0, 0, 0, 0, 255};
    QTest::newRow("palette becomes rgb")
        << writePngWithLibpng(palette) << 3 << Rgba{255, 0, 0, 255} << Rgba{0, 0, 255, 255};
    // Alpha 255 for index 0 and 60 for index 1, so the decoded picture needs four channels.
    palette.transparency = {255, 60};
    QTest::newRow("palette with transparency becomes rgba")
        << writePngWithLibpng(palette) << 4 << Rgba{255, 0, 0, 255} << Rgba{0, 0, 255, 60};
    // A 9 by 9 interlaced picture whose last pixel, (8, 8), is 80, 80, 7.
    PngRecipe interlaced = recipe(PNG_COLOR_TYPE_RGB, 8, {});
    interlaced.width = 9;
    interlaced.height = 9;
    interlaced.interlaced = true;
    for (int y = 0; y < 9; ++y) {
        Row row;
        for (int x = 0; x < 9; ++x) {
            row.insert(row.end(), {std::uint8_t(x * 10), std::uint8_t(y * 10), 7});
        }
        interlaced.rows.push_back(row);
    }
    QTest::newRow("interlaced") << writePngWithLibpng(interlaced) << 3 << Rgba{0, 0, 7, 255}
                                << Rgba{80, 80, 7, 255};
}

void TestPngCodec::decodeKeepsOrWidensLayout() {
    QFETCH(QByteArray, png);
    QFETCH(int, channels);
    QFETCH(Rgba, firstPixel);
    QFETCH(Rgba, lastPixel);
    // Makes sure libpng wrote the file before decoding is judged.
    QVERIFY(!png.isEmpty());
    const std::optional<Raster> raster = decodePng(png);
    QVERIFY(raster);
    QCOMPARE(raster->channels(), channels);
    QVERIFY(raster->pixel(0, 0) == firstPixel);
    QVERIFY(raster->pixel(raster->width() - 1, raster->height() - 1) == lastPixel);
}

void TestPngCodec::decodeRejects_data() {
    QTest::addColumn<QByteArray>("bytes");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QByteArray png = qtEncoded(image, "PNG");
    QTest::newRow("jpeg") << qtEncoded(image, "JPEG");
    QTest::newRow("truncated png") << png.left(png.size() / 2);
    // Eight bytes are the PNG signature alone, with no chunks after it.
    QTest::newRow("signature only") << png.left(8);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("text") << QByteArray("not a picture at all");
}

void TestPngCodec::decodeRejects() {
    QFETCH(QByteArray, bytes);
    QVERIFY(!decodePng(bytes));
    // The target is filled first, so the check below shows that a failed decodePngInto leaves it
    // unchanged.
    Raster target(2, 2, 4, {1, 2, 3, 4});
    QVERIFY(!decodePngInto(bytes, target));
    QVERIFY(target.pixel(1, 1) == (Rgba{1, 2, 3, 4}));
}

// Plain 8-bit RGB and RGBA files of several IDAT chunks, as libpng writes
// them, and the same bytes with their end changed: the decoder gives what
// libpng reads from the whole file, or refuses them.
void TestPngCodec::plainFilesDecodeAsLibpngReadsThem_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("whole"); // empty: refused
    for (const int channels : {3, 4}) {
        const Raster noise = noiseRaster(400, 300, channels, 5);
        // Interlacing is off, the rows are filled below, and the last two members stay empty.
        PngRecipe recipe{400, 300,   channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                         8,   false, {},
                         {},  {}};
        for (int y = 0; y < noise.height(); ++y) {
            recipe.rows.emplace_back(noise.constScanLine(y),
                                     noise.constScanLine(y) + 400 * channels);
        }
        const QByteArray png = writePngWithLibpng(recipe);
        const QByteArray tag = channels == 4 ? "rgba" : "rgb";
        QTest::newRow(tag + ", whole") << png << png;
        // Bytes after IEND are ignored, so libpng's reading of the whole file is still expected.
        QTest::newRow(tag + ", junk after the end") << png + QByteArray("junk") << png;
        // IEND is 12 bytes (length, type and CRC with no data), so this drops exactly that chunk.
        QTest::newRow(tag + ", no IEND") << png.left(png.size() - 12) << png;
        QByteArray damaged = png;
        // Flips one bit midway through a file this large, and refusal is expected.
        damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
        QTest::newRow(tag + ", damaged IDAT") << damaged << QByteArray();
    }
}

void TestPngCodec::plainFilesDecodeAsLibpngReadsThem() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, whole);
    const DecodedPicture decoded = decodePngPicture(bytes);
    QCOMPARE(decoded.format, QStringLiteral("PNG"));
    // A raster is given exactly when libpng could read the file.
    QCOMPARE(decoded.raster.has_value(), !whole.isEmpty());
    if (decoded.raster) {
        compareToLibpng(whole, *decoded.raster);
    } else {
        // A refusal here is reported as notDecodable, not tooLarge or outOfMemory.
        QVERIFY(decoded.failure == DecodedPicture::Failure::notDecodable);
    }
}

void TestPngCodec::anyImageSniffsContent() {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    const QByteArray jpeg = qtEncoded(image, "JPEG");
    // decodePng refuses JPEG bytes, while decodeAnyImage accepts them from their content.
    QVERIFY(!decodePng(jpeg));
    const std::optional<Raster> fromJpeg = decodeAnyImage(jpeg);
    QVERIFY(fromJpeg);
    QCOMPARE(fromJpeg->width(), 6);
    // The check uses a threshold rather than 255 because JPEG is lossy.
    QVERIFY(fromJpeg->pixel(3, 2).b > 200);

    const PngRecipe recipe{2, 1, PNG_COLOR_TYPE_RGB, 8, false, {{9, 8, 7, 6, 5, 4}}, {}, {}};
    const std::optional<Raster> fromPng = decodeAnyImage(writePngWithLibpng(recipe));
    QVERIFY(fromPng);
    QCOMPARE(fromPng->channels(), 3);
    QVERIFY(!decodeAnyImage(QByteArray("nothing")));
}

void TestPngCodec::savedPngIsPaethLevel6_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::newRow("rgb, odd width") << 7 << 5 << 3;
    QTest::newRow("rgba") << 33 << 17 << 4;
    QTest::newRow("one pixel") << 1 << 1 << 4;
    // Noise barely compresses: a stream of several IDAT chunks.
    QTest::newRow("several chunks") << 1024 << 900 << 4;
    // Large enough to be compressed as two halves joined into one stream:
    // the join and the combined checksum must read back in libpng.
    QTest::newRow("two halves") << 1100 << 1000 << 4;
    QTest::newRow("two halves, rgb, odd height") << 1500 << 1001 << 3;
}

void TestPngCodec::savedPngIsPaethLevel6() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    const Raster raster = noiseRaster(width, height, channels, 7);
    const QByteArray bytes = encodePng(raster);
    compareToLibpng(bytes, raster);
    const PngStream stream = readPngStream(bytes);
    QVERIFY(stream.ok);
    QCOMPARE(stream.levelHint, 2); // the default level, 6
    // Filter type 4 is Paeth, and every row must use it.
    QCOMPARE(stream.rowFilters, std::vector<int>(static_cast<std::size_t>(height), 4));
    // The stream is cut into IDAT chunks of 1 MB each but the last, and the
    // file ends with IEND right after them.
    std::vector<std::uint32_t> idatLengths;
    QByteArray idatStream;
    // Chunks start after the 8-byte signature, and each adds 12 bytes for length, type and CRC.
    qsizetype offset = 8;
    QByteArray lastType;
    while (offset + 12 <= bytes.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + offset);
        const std::uint32_t length = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                     (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
        lastType = bytes.mid(offset + 4, 4);
        if (lastType == "IDAT") {
            idatLengths.push_back(length);
            // The IDAT data are joined into the one zlib stream they form together.
            idatStream += bytes.mid(offset + 8, qsizetype(length));
        }
        offset += 12 + qsizetype(length);
    }
    // zlib checks the stream's own checksum, which the halves combine into.
    std::vector<unsigned char> inflated(static_cast<std::size_t>(height) *
                                        (static_cast<std::size_t>(width) * channels + 1));
    uLongf inflatedSize = static_cast<uLongf>(inflated.size());
    QCOMPARE(uncompress(inflated.data(), &inflatedSize,
                        reinterpret_cast<const Bytef*>(idatStream.constData()),
                        static_cast<uLong>(idatStream.size())),
             Z_OK);
    // The stream must give exactly the picture's bytes, no fewer.
    QCOMPARE(std::size_t(inflatedSize), inflated.size());
    // The chunk walk must end exactly at the end of the file.
    QCOMPARE(offset, bytes.size());
    QCOMPARE(lastType, QByteArray("IEND"));
    QVERIFY(!idatLengths.empty());
    for (std::size_t i = 0; i + 1 < idatLengths.size(); ++i) {
        // Every IDAT but the last is exactly 1 MiB.
        QCOMPARE(idatLengths[i], std::uint32_t(1) << 20);
    }
    QVERIFY(idatLengths.back() > 0 && idatLengths.back() <= (std::uint32_t(1) << 20));
    // Above 3 MiB of raw noise, for example 1024 by 900 by 4 which is 3686400 bytes, at least
    // three chunks are needed.
    if (width * height * channels > (3 << 20)) {
        QVERIFY(idatLengths.size() >= 3);
    }
}

void TestPngCodec::snapshotIsPlainPng_data() {
    QTest::addColumn<Raster>("raster");
    QTest::newRow("rgb, several bands") << screenLikeRaster(50, 100, 3);
    QTest::newRow("rgba, noise") << noiseRaster(31, 40, 4, 7);
    // Rows of 9000 times 4 bytes are longer than deflate's 32 KiB window.
    QTest::newRow("rows wider than the deflate window") << screenLikeRaster(9000, 3, 4);
    QTest::newRow("single row") << screenLikeRaster(20, 1, 4);
}

void TestPngCodec::snapshotIsPlainPng() {
    QFETCH(Raster, raster);
    SnapshotCodec codec;
    const QByteArray bytes = codec.encode(raster);
    compareToLibpng(bytes, raster);
    // An empty Raster, so decodePngInto has to size the target itself.
    Raster decoded;
    QVERIFY(decodePngInto(bytes, decoded));
    QVERIFY(samePixels(decoded, raster));
}

void TestPngCodec::unchangedRasterSharesSnapshotBytes() {
    SnapshotCodec codec;
    Raster raster = screenLikeRaster(40, 70, 4);
    const QByteArray first = codec.encode(raster);
    const QByteArray again = codec.encode(raster);
    // Encoding an unchanged raster again gives back the same buffer, not a new encode.
    QCOMPARE(again.constData(), first.constData());

    raster.setPixel(5, 65, {1, 2, 3, 4}); // the last band only
    const QByteArray changed = codec.encode(raster);
    QVERIFY(changed.constData() != first.constData());
    compareToLibpng(changed, raster);
    // The first bytes still decode as the original picture after a later encode reused parts of
    // them.
    compareToLibpng(first, screenLikeRaster(40, 70, 4));
}

void TestPngCodec::decodeIntoRewritesChangedBands() {
    SnapshotCodec codec;
    const Raster original = noiseRaster(30, 100, 4, 11);
    Raster raster = original.detachedCopy();
    const QByteArray before = codec.encode(raster);
    // Kept so the test can check that decodeInto writes into the same memory.
    const uchar* memory = raster.image().constBits();

    // The first and last pixels, so the first and last bands change.
    raster.setPixel(0, 0, {9, 9, 9, 9});
    raster.setPixel(29, 99, {8, 8, 8, 8});
    const QByteArray after = codec.encode(raster);
    // A detached copy, because raster is overwritten by the decodes below.
    const Raster changed = raster.detachedCopy();

    QVERIFY(codec.decodeInto(before, raster));
    QVERIFY(samePixels(raster, original));
    QCOMPARE(raster.image().constBits(), memory); // written in place
    QVERIFY(codec.decodeInto(after, raster));
    QVERIFY(samePixels(raster, changed));

    // A codec that never saw this raster finds the changed bands by hashing.
    SnapshotCodec fresh;
    // Starting from the changed picture, the fresh codec must still bring back the original.
    QVERIFY(fresh.decodeInto(before, raster));
    QVERIFY(samePixels(raster, original));
}

void TestPngCodec::decodeIntoLeavesSharedTargetAlone() {
    SnapshotCodec codec;
    Raster raster = noiseRaster(10, 40, 3, 5);
    const QByteArray before = codec.encode(raster);
    raster.setPixel(3, 3, {0, 0, 0, 255});
    const Raster held = raster; // shares the pixels, as a painter might
    // The target shares its pixels with held, so decodeInto must give raster its own pixels rather
    // than write into the shared ones.
    QVERIFY(codec.decodeInto(before, raster));
    QVERIFY(held.pixel(3, 3) == (Rgba{0, 0, 0, 255}));
    // The same size, channels and seed rebuild the encoded picture.
    QVERIFY(samePixels(raster, noiseRaster(10, 40, 3, 5)));
}

void TestPngCodec::damagedSnapshotLeavesTargetAlone() {
    SnapshotCodec codec;
    Raster raster = noiseRaster(20, 64, 4, 9);
    QByteArray bytes = codec.encode(raster);
    // Corrupts one byte near the end of the snapshot.
    bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 0x5A);
    // Changed after encoding, so this pixel must survive the failed decode.
    raster.setPixel(0, 63, {1, 1, 1, 1});
    const Raster expected = raster.detachedCopy();
    QVERIFY(!codec.decodeInto(bytes, raster));
    QVERIFY(samePixels(raster, expected));
}

// Runs with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestPngCodec)
#include "test_png_codec.moc"
