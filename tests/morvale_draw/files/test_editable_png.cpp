/*
 * Tests PNG files that keep the editor's marks editable. The flattened picture is stored as the
 * normal image, and a private chunk holds the object records plus a background image of changed
 * tiles. The helpers locate, rewrite or remove that chunk and pull it apart independently: records
 * are inflated with qUncompress and tiles decoded with libpng. This lets tests check byte-level
 * promises, such as redacted pixels being absent from every form the file holds. Each test
 * function gets a fresh temporary directory, UI and editor state from `init`. A second state from
 * `reopen` reads the saved file back for comparison with what was saved.
 */
#include "core/object_kinds.h"
#include "core/palette.h"
#include "editor/document_files.h"
#include "editor/draw_control.h"
#include "editor/editor_screen_state.h"
#include "files/editable_png.h"
#include "raster/png_codec.h"
#include "raster/png_scan.h"
#include "render/editable_background.h"
#include "render/rasterize.h"
#include "support/fake_editor_ui.h"
#include "support/image_magick.h"
#include "support/png_reader.h"

#include <QBuffer>
#include <QDir>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <png.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through `__has_feature`, GCC through `__SANITIZE_ADDRESS__`.
// Either one sets the flag below.
#define MORVALE_UNDER_ASAN 1
#endif
#endif
#if defined(MORVALE_UNDER_ASAN) || defined(__SANITIZE_ADDRESS__)
// Only used to skip the resident-memory bound in `hostileSizesAreRefusedWithoutAllocating`.
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

namespace {

using State = editable_png::ReadOutcome::State;

// Offsets of the chunk's fixed fields, as the format lays them out.
constexpr int versionAt = 0;
// These offsets follow from the header that `hostileSizesAreRefusedWithoutAllocating` builds: 4 +
// 4 + 4 + 1 + 8 + 8 + 2 = 31 bytes come first, then a 4-byte field at 31, the object count at 35,
// and so on in steps of 4, up to the sections at 51.
constexpr int objectCountAt = 35;
constexpr int recordsSizeAt = 39;
constexpr int packedRecordsSizeAt = 43;
constexpr int tilesSizeAt = 47;
// The packed records start here, immediately followed by the tiles PNG.
constexpr int sectionsAt = 51;

// Reads four bytes starting at `at`. Callers must make sure `at + 4` lies inside `bytes`.
std::uint32_t bigEndianAt(const QByteArray& bytes, int at) {
    return pngscan::readBigEndian(reinterpret_cast<const unsigned char*>(bytes.constData()) + at);
}

// Writes the most significant byte first: 0x01020304 becomes 01 02 03 04.
void putBigEndianAt(QByteArray& bytes, int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
    }
}

QByteArray bigEndian(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    putBigEndianAt(bytes, 0, value);
    return bytes;
}

// Puts the high 32 bits first, so the eight bytes are big-endian as a whole.
QByteArray bigEndian64(std::uint64_t value) {
    return bigEndian(std::uint32_t(value >> 32)) + bigEndian(std::uint32_t(value));
}

// Copies the IEEE-754 bits out with memcpy rather than a pointer cast. For 1.0 this writes 3F F0
// followed by six zero bytes.
QByteArray float64(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bigEndian64(bits);
}

// Where the marks chunk's data starts in a file, and its data.
struct FoundChunk {
    // Stays -1 when the chunk is missing, which tests detect with `dataAt > 0`.
    qsizetype dataAt = -1;
    QByteArray data;
};

FoundChunk marksChunk(const QByteArray& file) {
    const std::optional<pngscan::Chunk> chunk = pngscan::findChunk(file, editable_png::chunkType);
    // A chunk whose declared length runs past the end of the file counts as missing.
    if (!chunk || !chunk->whole) {
        return {};
    }
    // `chunk->data` points into `file`, so subtracting the start gives the offset of the data.
    const qsizetype at = reinterpret_cast<const char*>(chunk->data) - file.constData();
    return {at, file.mid(at, qsizetype(chunk->length))};
}

// The file with its marks chunk's data replaced (the CRC made right again).
QByteArray withChunkData(const QByteArray& file, const QByteArray& data) {
    const FoundChunk found = marksChunk(file);
    const qsizetype chunkStart = found.dataAt - 8;
    QByteArray rebuilt = file.left(chunkStart);
    rebuilt += pngChunk(editable_png::chunkType, data);
    rebuilt += file.mid(found.dataAt + found.data.size() + 4);
    return rebuilt;
}

// Cuts out the whole chunk, 12 bytes more than its data, and leaves the rest of the file
// unchanged.
QByteArray withoutChunk(const QByteArray& file) {
    const FoundChunk found = marksChunk(file);
    return file.left(found.dataAt - 8) + file.mid(found.dataAt + found.data.size() + 4);
}

// What the chunk holds, taken apart by other code than the editor's: the
// object records inflated by Qt's zlib, the background's tiles decoded by
// libpng.
struct ChunkParts {
    // True only when the records inflate to their declared size, the tiles decode if there are
    // any, and the two sections together fill the chunk exactly.
    bool ok = false;
    QByteArray records;
    PngPicture tiles;
};

ChunkParts chunkParts(const QByteArray& data) {
    ChunkParts parts;
    const std::uint32_t recordsSize = bigEndianAt(data, recordsSizeAt);
    const std::uint32_t packedSize = bigEndianAt(data, packedRecordsSizeAt);
    const std::uint32_t tilesSize = bigEndianAt(data, tilesSizeAt);
    // qUncompress expects a 4-byte big-endian length before the zlib stream. The chunk keeps that
    // length in a header field, so it is put back in front here.
    parts.records = qUncompress(bigEndian(recordsSize) + data.mid(sectionsAt, packedSize));
    if (parts.records.size() != qsizetype(recordsSize)) {
        return parts;
    }
    if (tilesSize > 0) {
        parts.tiles = readPngWithLibpng(data.mid(sectionsAt + packedSize, tilesSize));
        if (!parts.tiles.ok) {
            return parts;
        }
    }
    // Catches trailing bytes or a section that was cut short: 51 plus both section sizes must
    // equal the chunk's length.
    parts.ok = sectionsAt + qsizetype(packedSize) + qsizetype(tilesSize) == data.size();
    return parts;
}

// A screenshot-like picture: flat panels, a gradient and some texture.
Raster screenshot(int width, int height, int channels) {
    Raster raster(width, height, channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Panels are 40 by 30 blocks wherever the block indices add up to a multiple of 3. The
            // top-left block (0 + 0) is always a panel.
            const bool panel = (x / 40 + y / 30) % 3 == 0;
            const auto r = std::uint8_t(panel ? 240 : (x * 3 + y) % 256);
            const auto g = std::uint8_t(panel ? 240 : (y * 5) % 256);
            const auto b = std::uint8_t(panel ? 245 : ((x ^ y) * 7) % 256);
            // With four channels, alpha runs from 200 to 255 as x % 56 goes from 0 to 55, so
            // translucent pixels are covered too.
            raster.setPixel(x, y, {r, g, b, std::uint8_t(channels == 4 ? 200 + x % 56 : 255)});
        }
    }
    return raster;
}

// A 5 by 3 opaque PNG, small enough to store inside an image mark.
QByteArray smallPicturePng() {
    QImage image(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            image.setPixel(x, y, qRgba(20 * x, 60 * y, 200, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One object of a kind with every field set away from its default, odd
// fractions included.
DrawObjectPtr objectOfKind(ObjectType type) {
    // The fractions are chosen so values like 101.7 and 61/7 have no exact binary form.
    // `sameObject` compares doubles with `==`, so only a bit-exact round trip passes.
    auto object = std::make_shared<DrawObject>(type, QPointF(12.25, 20.125),
                                               QPointF(150.0 / 3.0, 101.7), 0xC81E88E5, 5.5);
    switch (type) {
    case ObjectType::text:
        object->text = QStringLiteral("Größe ✓ «line» 1/3");
        object->fontSize = 23.75;
        break;
    case ObjectType::image:
        object->imageBytes = smallPicturePng();
        // A zero colour on an image mark takes the colour away from its default as well.
        object->color = 0x00000000;
        break;
    case ObjectType::marker:
        object->number = 7;
        object->size = 31.5;
        break;
    case ObjectType::highlighter:
    case ObjectType::pen:
        object->points = {QPointF(12.25, 20.125), QPointF(30.1, 44.9), QPointF(61.0 / 7.0, 80.5),
                          QPointF(150.0 / 3.0, 101.7)};
        break;
    case ObjectType::redact:
        object->color = palette::blue;
        break;
    case ObjectType::arrow:
        object->filledHead = true;
        break;
    default:
        break;
    }
    return object;
}

DrawObjectPtr mosaicRedaction(QPointF start, QPointF end) {
    auto object = std::make_shared<DrawObject>(ObjectType::redact, start, end, palette::black, 9.0);
    object->mosaic = true;
    return object;
}

// Compares every stored field except `id`. The tests expect reopened objects to get new ids.
bool sameObject(const DrawObject& a, const DrawObject& b) {
    return a.type == b.type && a.start == b.start && a.end == b.end && a.color == b.color &&
           a.size == b.size && a.text == b.text && a.imageBytes == b.imageBytes &&
           a.points == b.points && a.number == b.number && a.fontSize == b.fontSize &&
           a.mosaic == b.mosaic && a.filledHead == b.filledHead;
}

// Draws onto `detachedCopy` so that `base` stays available for later comparisons.
Raster flattenedOf(const Raster& base, const ObjectList& objects) {
    Raster copy = base.detachedCopy();
    rasterizeObjects(copy, objects);
    return copy;
}

// Compares only `width * channels` bytes per row, so any padding after a row's pixels is ignored.
bool sameRaster(const Raster& a, const Raster& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y),
                        std::size_t(a.width()) * a.channels()) != 0) {
            return false;
        }
    }
    return true;
}

// Qt's own decoder (a third one) of the file's pixels, for the whole-file search.
QByteArray rowsOf(const PngPicture& picture) {
    return QByteArray(reinterpret_cast<const char*>(picture.pixels.data()),
                      qsizetype(picture.pixels.size()));
}

// Peak resident memory of this process since the last reset.
qint64 peakResidentBytes() {
    // Linux-only. Returns -1 where the file cannot be read or has no peak line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // The line reads like "VmHWM:   1234 kB", so the first number after the label is taken
            // and multiplied by 1024.
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
        }
    }
    return -1;
}

void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        // On Linux, writing 5 to clear_refs resets the peak that VmHWM reports. If the file cannot
        // be opened, the peak keeps its earlier value.
        clear.write("5");
    }
}

} // namespace

class TestEditablePng : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyKindComesBackExactly_data();
    void everyKindComesBackExactly();
    void otherDecodersSeeTheFlattenedPicture();
    void redactedPixelsAreNowhereInTheFile_data();
    void redactedPixelsAreNowhereInTheFile();
    void damagedMarksOpenAsThePlainPicture_data();
    void damagedMarksOpenAsThePlainPicture();
    void hostileSizesAreRefusedWithoutAllocating_data();
    void hostileSizesAreRefusedWithoutAllocating();
    void saveAsChoosesTheKindAndSaveKeepsIt();
    void scriptsKeepTheMarksOnlyInTheDocumentsOwnFile();
    void fourKScreenshotWithFiftyMarks();

private:
    // Opens a fresh picture file of `base` in a fresh state.
    void openBase(const Raster& base, const QString& name = QStringLiteral("shot.png"));
    // Saves the state's document as a PNG that keeps its marks, and opens
    // the file again in a second state.
    QString saveEditable(const QString& name = QStringLiteral("marks.png"));
    // Builds a second state with its own UI and opens `path` in it, leaving `state` as it was.
    void reopen(const QString& path);

    // Recreated in `init`, so every row of every test starts with an empty directory.
    std::unique_ptr<QTemporaryDir> directory;
    std::unique_ptr<EditorScreenState> state;
    std::unique_ptr<EditorScreenState> reopened;
    // Each UI is replaced in `init`, so queued answers and notifications never carry over between
    // rows.
    FakeEditorUi ui;
    FakeEditorUi reopenedUi;
};

void TestEditablePng::init() {
    directory = std::make_unique<QTemporaryDir>();
    ui = FakeEditorUi();
    reopenedUi = FakeEditorUi();
    state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    state->setUp();
}

void TestEditablePng::cleanup() {
    // Both states are torn down before the directory their files are in.
    reopened.reset();
    state.reset();
    directory.reset();
}

void TestEditablePng::openBase(const Raster& base, const QString& name) {
    const QString path = directory->filePath(name);
    writeFileBytes(path, encodePng(base));
    QVERIFY(QCoro::waitFor(state->openPath(path)));
}

QString TestEditablePng::saveEditable(const QString& name) {
    const QString path = directory->filePath(name);
    // Saves the current document as PNG with its marks editable and returns the path. Reading it
    // back is done separately by `reopen`.
    QCoro::waitFor(state->saveTo(path, SaveFormat::png, SaveMarks::editable));
    return path;
}

void TestEditablePng::reopen(const QString& path) {
    reopened = std::make_unique<EditorScreenState>();
    reopened->setUi(&reopenedUi);
    reopened->setUp();
    QVERIFY(QCoro::waitFor(reopened->openPath(path)));
}

void TestEditablePng::everyKindComesBackExactly_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<int>>("kinds");
    // One row for each kind at 3 and 4 channels, named after the object's own name and the channel
    // count, plus a last row with every kind together, for 2 × objectKindCount + 1 rows.
    for (int channels : {3, 4}) {
        for (std::size_t kind = 0; kind < objectKindCount; ++kind) {
            const auto type = static_cast<ObjectType>(kind);
            QTest::addRow("%s-%d", qPrintable(objectOfKind(type)->autoName()), channels)
                << channels << QList<int>{int(kind)};
        }
    }
    QList<int> every;
    for (std::size_t kind = 0; kind < objectKindCount; ++kind) {
        every << int(kind);
    }
    QTest::newRow("every kind, apart") << 3 << every;
}

void TestEditablePng::everyKindComesBackExactly() {
    QFETCH(int, channels);
    QFETCH(QList<int>, kinds);
    const Raster base = screenshot(320, 200, channels);
    openBase(base);
    double shift = 0;
    for (int kind : kinds) {
        DrawObjectPtr object = objectOfKind(static_cast<ObjectType>(kind));
        // Apart from each other, so that none lies under a redaction.
        object->move(QPointF(0, shift));
        object->move(QPointF(shift * 0.5, 0));
        shift += kinds.size() > 1 ? 7.0 : 0.0;
        state->objects.push_back(object);
    }
    if (kinds.size() > 1) {
        // Redactions at the top, where no other mark lies below them.
        for (const DrawObjectPtr& object : state->objects) {
            if (object->type == ObjectType::redact) {
                // Every redaction moves to the same box at the lower right, below and to the right
                // of the shifted marks.
                object->start = QPointF(250.5, 150.25);
                object->end = QPointF(300.75, 190.5);
            }
        }
    }
    const Raster flattened = flattenedOf(base, state->objects);
    const QString path = saveEditable();
    // Saving as editable makes the new file the document's file and clears its unsaved state.
    QCOMPARE(state->filePath, path);
    QVERIFY(state->documentFiles().keepsMarks());
    QVERIFY(!state->unsavedChanges);

    reopen(path);
    QVERIFY2(reopenedUi.notifications.isEmpty(), qPrintable(reopenedUi.notifications.join('\n')));
    QCOMPARE(reopened->objects.size(), state->objects.size());
    for (std::size_t i = 0; i < state->objects.size(); ++i) {
        QVERIFY2(sameObject(*reopened->objects[i], *state->objects[i]),
                 qPrintable(reopened->objects[i]->autoName()));
        // Restored objects are equal in content but get fresh ids.
        QVERIFY(reopened->objects[i]->id != state->objects[i]->id);
    }
    QVERIFY(reopened->undoStack.empty() && reopened->redoStack.empty());
    QVERIFY(!reopened->unsavedChanges);
    QVERIFY(reopened->documentFiles().keepsMarks());
    // A document opened from an editable file saves quietly as PNG, without asking for a format.
    QCOMPARE(reopened->documentFiles().quietSaveFormat(), std::optional(SaveFormat::png));
    // The background is the picture again where no redaction lies; under
    // one it holds what the redaction shows.
    bool redacted = false;
    for (const DrawObjectPtr& object : state->objects) {
        redacted = redacted || object->type == ObjectType::redact;
    }
    // Under a redaction the background holds what the redaction burnt in, so the base matches the
    // picture only when nothing is redacted.
    if (!redacted) {
        QVERIFY(sameRaster(*reopened->baseImage, base));
    }
    // What the reopened document saves is what the first one showed.
    QVERIFY(sameRaster(flattenedOf(*reopened->baseImage, reopened->objects), flattened));
    // The file's visible pixels are the flattened picture, as any plain decoder would see them.
    QVERIFY(samePngRows(readPngWithLibpng(readFileBytes(path)), flattened));
    QCOMPARE(reopened->displayImage.size(), QSize(320, 200));
}

void TestEditablePng::otherDecodersSeeTheFlattenedPicture() {
    const Raster base = screenshot(96, 64, 3);
    openBase(base);
    state->objects.push_back(objectOfKind(ObjectType::arrow));
    state->objects.push_back(objectOfKind(ObjectType::text));
    const Raster flattened = flattenedOf(base, state->objects);
    const QString path = saveEditable();

    // libpng, skipping the chunk it does not know, and ImageMagick.
    QVERIFY(samePngRows(readPngWithLibpng(readFileBytes(path)), flattened));
    const QImage magick = readWithImageMagick(path);
    QCOMPARE(magick.size(), QSize(96, 64));
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
            const Rgba expected = flattened.pixel(x, y);
            // Exact equality, alpha included: ImageMagick must decode the same pixels as libpng.
            QCOMPARE(magick.pixel(x, y), qRgba(expected.r, expected.g, expected.b, expected.a));
        }
    }
    // ImageMagick copies no chunk it does not know into a file it writes.
    const QString copy = directory->filePath(QStringLiteral("copy.png"));
    QVERIFY(magickConvert({path, copy}));
    QVERIFY(!pngscan::findChunk(readFileBytes(copy), editable_png::chunkType));
    // The chunk: ancillary, private, reserved bit clear, safe to copy.
    const QByteArray type(editable_png::chunkType);
    // Checks the letter case of each byte of the chunk type, which is where PNG stores these four
    // properties.
    QVERIFY(QChar(type[0]).isLower() && QChar(type[1]).isLower() && QChar(type[2]).isUpper() &&
            QChar(type[3]).isLower());
    QCOMPARE(bigEndianAt(marksChunk(readFileBytes(path)).data, versionAt),
             editable_png::formatVersion);
}

void TestEditablePng::redactedPixelsAreNowhereInTheFile_data() {
    QTest::addColumn<bool>("redacted");
    QTest::addColumn<bool>("mosaic");
    QTest::addColumn<bool>("marksUnder");
    QTest::newRow("solid redaction") << true << false << false;
    QTest::newRow("mosaic redaction") << true << true << false;
    QTest::newRow("text and picture under a redaction") << true << false << true;
    QTest::newRow("mosaic over text and picture") << true << true << true;
    // Without a redaction the same search finds the pattern: it can find it.
    QTest::newRow("control: nothing redacted") << false << false << true;
}

void TestEditablePng::redactedPixelsAreNowhereInTheFile() {
    QFETCH(bool, redacted);
    QFETCH(bool, mosaic);
    QFETCH(bool, marksUnder);
    Raster base = screenshot(256, 160, 3);
    // A colour pattern found nowhere else, on whole tiles and across a
    // tile's edge.
    QByteArray pattern;
    // Each pixel's red goes up by 9 and its blue is XORed with the index, so the 24 colours
    // differ. They run from x = 60 to 83 on rows 70 and 71, inside the redaction box (50, 55) to
    // (100, 85).
    for (int i = 0; i < 24; ++i) {
        const Rgba colour{std::uint8_t(0x13 + i * 9), 0xA7, std::uint8_t(0x5C ^ i)};
        base.setPixel(60 + i, 70, colour);
        base.setPixel(60 + i, 71, colour);
        // Red, green and blue packed back to back, the same as a run of these pixels in a
        // 3-channel row.
        pattern.append(char(colour.r)).append(char(colour.g)).append(char(colour.b));
    }
    openBase(base);
    const QByteArray secretText = QByteArrayLiteral("sk-SECRET-0451");
    QByteArray pictureBytes;
    if (marksUnder) {
        // The text and the small picture both lie inside the redaction box, so a redaction covers
        // them.
        auto text = std::make_shared<DrawObject>(ObjectType::text, QPointF(58, 60),
                                                 QPointF(100, 80), palette::red, 3.0,
                                                 QString::fromLatin1(secretText));
        text->fontSize = 12;
        state->objects.push_back(text);
        pictureBytes = smallPicturePng();
        state->objects.push_back(std::make_shared<DrawObject>(
            ObjectType::image, QPointF(64, 64), QPointF(69, 67), 0u, 3.0, QString(), pictureBytes));
    }
    if (redacted) {
        DrawObjectPtr cover = mosaic ? mosaicRedaction(QPointF(50, 55), QPointF(100, 85))
                                     : std::make_shared<DrawObject>(ObjectType::redact,
                                                                    QPointF(50, 55),
                                                                    QPointF(100, 85),
                                                                    palette::black, 3.0);
        state->objects.push_back(cover);
    }
    // A mark drawn last stays editable whatever lies below it.
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::arrow, QPointF(180, 20),
                                                          QPointF(230, 50), palette::green, 4.0));
    const Raster flattened = flattenedOf(base, state->objects);
    const QString path = saveEditable();
    const QByteArray file = readFileBytes(path);
    const FoundChunk chunk = marksChunk(file);
    QVERIFY(chunk.dataAt > 0);
    // Searching the file's raw bytes alone would miss compressed data, so the records and tiles
    // are inflated for the search.
    const ChunkParts parts = chunkParts(chunk.data);
    QVERIFY(parts.ok);

    // Everything the file holds, raw and decompressed: its bytes, its
    // pixels, the objects' records, the background's tiles.
    const QByteArray everything = file + rowsOf(readPngWithLibpng(file)) + parts.records +
                                  rowsOf(parts.tiles);
    // With no redaction the pattern must turn up. This shows the search can find it, so its
    // absence in redacted rows means something.
    QCOMPARE(everything.contains(pattern), !redacted);
    QCOMPARE(everything.contains(secretText), !redacted && marksUnder);
    if (marksUnder) {
        QCOMPARE(everything.contains(pictureBytes), !redacted);
    }

    // The document reopens as it looked; the redaction and the far mark
    // are still marks.
    reopen(path);
    QVERIFY(sameRaster(flattenedOf(*reopened->baseImage, reopened->objects), flattened));
    bool arrowKept = false;
    bool redactionKept = false;
    for (const DrawObjectPtr& object : reopened->objects) {
        arrowKept = arrowKept || object->type == ObjectType::arrow;
        redactionKept = redactionKept || object->type == ObjectType::redact;
        // When there is a redaction, no text object may come back, because the text was burnt into
        // the background.
        QVERIFY(object->type != ObjectType::text || !redacted);
    }
    QVERIFY(arrowKept);
    // Marks under a redaction are burnt in (text and pictures would be
    // stored whole otherwise); the redaction stays a mark, but for a mosaic,
    // whose colours would then come from those burnt marks.
    QCOMPARE(redactionKept, redacted && !(mosaic && marksUnder));
}

void TestEditablePng::damagedMarksOpenAsThePlainPicture_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message"); // a part of it; empty for none
    const QString damaged = QStringLiteral("are damaged");
    QTest::newRow("bit flip") << "flip" << damaged;
    QTest::newRow("truncated in the chunk") << "truncate" << damaged;
    QTest::newRow("newer version") << "version" << QStringLiteral("newer format");
    QTest::newRow("chunk absent") << "absent" << QString();
    QTest::newRow("records that do not inflate") << "records" << damaged;
    QTest::newRow("object count beyond the records") << "count" << damaged;
    QTest::newRow("tiles cut short") << "tiles" << damaged;
    QTest::newRow("pixels changed elsewhere") << "pixels" << QStringLiteral("another program");
    QTest::newRow("pixels changed under a mark") << "pixelsUnder" << QStringLiteral("another program");
}

void TestEditablePng::damagedMarksOpenAsThePlainPicture() {
    QFETCH(QString, damage);
    QFETCH(QString, message);
    const Raster base = screenshot(128, 96, 3);
    openBase(base);
    // The rectangle and the text from `objectOfKind` both start at (12.25, 20.125).
    state->objects.push_back(objectOfKind(ObjectType::rectangle));
    state->objects.push_back(objectOfKind(ObjectType::text));
    const Raster flattened = flattenedOf(base, state->objects);
    const QString path = saveEditable();
    QByteArray file = readFileBytes(path);
    const FoundChunk chunk = marksChunk(file);
    QVERIFY(chunk.dataAt > 0);
    Raster expected = flattened;
    if (damage == u"flip") {
        // XOR 0x10 on the middle byte of the chunk's data, with the CRC left as it was.
        file[chunk.dataAt + chunk.data.size() / 2] =
            char(file[chunk.dataAt + chunk.data.size() / 2] ^ 0x10);
    } else if (damage == u"truncate") {
        // Cuts the file halfway through the chunk's data, so neither CRC nor IEND is left.
        file.truncate(chunk.dataAt + chunk.data.size() / 2);
    } else if (damage == u"version") {
        QByteArray data = chunk.data;
        putBigEndianAt(data, versionAt, editable_png::formatVersion + 1);
        file = withChunkData(file, data);
    } else if (damage == u"absent") {
        file = withoutChunk(file);
    } else if (damage == u"records") {
        QByteArray data = chunk.data;
        // Changes a byte 4 bytes into the packed records and recomputes the CRC, so the damage
        // only shows up when the records are inflated.
        data[sectionsAt + 4] = char(data[sectionsAt + 4] ^ 0x55);
        file = withChunkData(file, data);
    } else if (damage == u"count") {
        QByteArray data = chunk.data;
        // Declares 3 objects where the records hold 2.
        putBigEndianAt(data, objectCountAt, 3);
        file = withChunkData(file, data);
    } else if (damage == u"tiles") {
        QByteArray data = chunk.data;
        const std::uint32_t tiles = bigEndianAt(data, tilesSizeAt);
        // The declared tile size and the data both shrink by 20, so the sections still fill the
        // chunk exactly and only the tiles PNG itself is cut short.
        putBigEndianAt(data, tilesSizeAt, tiles - 20);
        data.chop(20);
        file = withChunkData(file, data);
    } else if (damage.startsWith(u"pixels")) {
        // Another program changed a pixel and copied the chunk along.
        const PngPicture plain = readPngWithLibpng(file);
        PngRecipe recipe;
        recipe.width = plain.width;
        recipe.height = plain.height;
        for (int y = 0; y < plain.height; ++y) {
            // Rows are copied at 3 bytes per pixel, which matches the 3-channel screenshot this
            // test saves.
            recipe.rows.emplace_back(plain.at(0, y), plain.at(0, y) + plain.width * 3);
        }
        // Far from the marks, or on the rectangle's left edge.
        const QPoint at = damage == u"pixels" ? QPoint(100, 90) : QPoint(12, 50);
        // Inverts the red byte of one pixel. `expected` gets the same change, since the reopened
        // picture is the file's pixels.
        recipe.rows[at.y()][at.x() * 3] = std::uint8_t(recipe.rows[at.y()][at.x() * 3] ^ 0xFF);
        const Rgba was = flattened.pixel(at.x(), at.y());
        expected.setPixel(at.x(), at.y(), {std::uint8_t(was.r ^ 0xFF), was.g, was.b});
        QByteArray changed = writePngWithLibpng(recipe);
        // The unchanged chunk goes back into the rewritten file, as if another program had copied
        // it along.
        QVERIFY(pngscan::insertChunkBeforeEnd(changed, editable_png::chunkType, chunk.data));
        file = changed;
    }
    writeFileBytes(path, file);

    reopen(path);
    // Every kind of damage falls back to the plain picture: no objects, no marks to keep, and
    // nothing unsaved.
    QVERIFY(reopened->objects.empty());
    QVERIFY(sameRaster(*reopened->baseImage, expected));
    QVERIFY(!reopened->documentFiles().keepsMarks());
    QVERIFY(!reopened->unsavedChanges);
    if (message.isEmpty()) {
        QVERIFY(reopenedUi.notifications.isEmpty());
    } else {
        QCOMPARE(reopenedUi.notifications.size(), 1);
        QVERIFY2(reopenedUi.notifications.first().contains(message),
                 qPrintable(reopenedUi.notifications.first()));
        // The notification names the file, `marks.png`, from `saveEditable`.
        QVERIFY(reopenedUi.notifications.first().contains(QStringLiteral("marks.png")));
    }
}

void TestEditablePng::hostileSizesAreRefusedWithoutAllocating_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("records declare 4 GB") << "recordsSize";
    QTest::newRow("records declare 200 MB over a short stream") << "recordsStream";
    QTest::newRow("four billion objects") << "objects";
    QTest::newRow("four billion points") << "points";
    QTest::newRow("a text of 4 GB") << "text";
    QTest::newRow("four billion changed tiles") << "tiles";
    QTest::newRow("tiles picture declares a huge size") << "tilesHeader";
    QTest::newRow("sections longer than the chunk") << "sections";
}

void TestEditablePng::hostileSizesAreRefusedWithoutAllocating() {
    QFETCH(QString, field);
    const Raster base = screenshot(64, 48, 3);
    const QByteArray png = encodePng(base);
    std::uint32_t changedCount = 0;
    std::uint32_t objectCount = 1;
    std::uint32_t declaredRecords = 0;
    QByteArray records;
    QByteArray tiles;
    // One line: type, four coordinates, colour, size, then the rest.
    auto object = [](std::uint32_t textLength, std::uint32_t points) {
        return QByteArray(1, char(ObjectType::line)) + float64(1) + float64(2) + float64(3) +
               float64(4) + bigEndian(palette::red) + float64(3) + bigEndian(textLength) +
               QByteArray(1, '\0') + bigEndian(points) + bigEndian(0) + float64(48) +
               QByteArray(1, '\0');
    };
    if (field == u"objects") {
        // Declares 4,294,967,295 objects when the records hold just one.
        objectCount = 0xFFFFFFFF;
        records = bigEndian(objectCount) + object(0, 0);
    } else if (field == u"points") {
        records = bigEndian(1) + object(0, 0xFFFFFFFF);
    } else if (field == u"text") {
        records = bigEndian(1) + object(0xFFFFFFFF, 0);
    } else if (field == u"tiles") {
        changedCount = 0xFFFFFFFF;
        records = bigEndian(0) + bigEndian(1) + object(0, 0);
        tiles = encodePng(base);
    } else if (field == u"tilesHeader") {
        changedCount = 1;
        records = bigEndian(0) + bigEndian(1) + object(0, 0);
        // A tiles PNG whose header declares 60000 by 60000, with only 4096 zero bytes of image
        // data.
        tiles = pngSignature() + pngHeaderChunk(60000, 60000, 8, PNG_COLOR_TYPE_RGB) +
                pngChunk("IDAT", zlibCompressed(QByteArray(4096, '\0'))) + pngChunk("IEND", {});
    } else {
        records = bigEndian(1) + object(0, 0);
    }
    QByteArray packed = zlibCompressed(records);
    declaredRecords = std::uint32_t(records.size());
    if (field == u"recordsSize") {
        declaredRecords = 0xFFFFFFFF;
    } else if (field == u"recordsStream") {
        // Declares 200 MiB (209,715,200 bytes) of records. A 1 MiB run of 'x' compresses to far
        // less than 256 KiB, so `left` keeps the whole stream, and 0x55 filler brings it up to 256
        // KiB. The stream inflates to 1 MiB, not the declared size.
        declaredRecords = 200u << 20;
        packed = zlibCompressed(QByteArray(1 << 20, 'x')).left(256 * 1024);
        packed.append(QByteArray(256 * 1024 - packed.size(), '\x55'));
    }
    // The header is built field by field with the same 51-byte layout as the offsets above. 64 by
    // 48 is the base picture's size.
    QByteArray data = bigEndian(editable_png::formatVersion) + bigEndian(64) + bigEndian(48) +
                      QByteArray(1, char(3)) + bigEndian64(0) + bigEndian64(0) +
                      QByteArray("\0\x20", 2) +
                      bigEndian(changedCount) + bigEndian(objectCount) +
                      bigEndian(declaredRecords) + bigEndian(std::uint32_t(packed.size())) +
                      bigEndian(std::uint32_t(tiles.size())) + packed + tiles;
    if (field == u"sections") {
        // The packed records claim nearly 2 GiB, far more than the chunk holds.
        putBigEndianAt(data, packedRecordsSizeAt, 0x7FFFFFF0);
    }
    QByteArray file = png;
    QVERIFY(pngscan::insertChunkBeforeEnd(file, editable_png::chunkType, data));

    // The picture decodes normally. Only `restore` reads the chunk.
    std::optional<Raster> picture = decodePng(file);
    QVERIFY(picture);
    resetPeakResident();
    // The peak is reset just before `restore`, so only the rise from this point counts.
    const qint64 before = peakResidentBytes();
    const editable_png::ReadOutcome outcome = editable_png::restore(file, *picture);
    const qint64 peak = peakResidentBytes() - before;
    QCOMPARE(outcome.state, State::damaged);
    QVERIFY(!outcome.content);
    // A refused chunk leaves the picture `restore` was given equal to the base.
    QVERIFY(sameRaster(*picture, base));
    // The sanitizer's own bookkeeping makes resident memory no measure.
    if (!underAddressSanitizer) {
        // Every row has to stay under 48 MiB of extra peak, well below what any of the declared
        // sizes would need.
        QVERIFY2(peak < (48 << 20), qPrintable(QString::number(peak)));
    }
}

void TestEditablePng::saveAsChoosesTheKindAndSaveKeepsIt() {
    const Raster base = screenshot(80, 60, 4);
    openBase(base, QStringLiteral("plain.png"));
    state->objects.push_back(objectOfKind(ObjectType::ellipse));
    state->unsavedChanges = true;

    // Plain Save of an ordinary PNG writes the flattened picture only.
    QVERIFY(QCoro::waitFor(state->documentFiles().save()));
    // The document came from a plain PNG, so a plain Save writes no marks chunk.
    QVERIFY(!pngscan::findChunk(readFileBytes(*state->filePath), editable_png::chunkType));
    QVERIFY(!state->documentFiles().keepsMarks());

    // Save As offers the editable kind as its second file type, starting
    // at the kind the document is saved in.
    ui.savePathAnswers.push_back(directory->filePath(QStringLiteral("kept")));
    ui.saveTypeAnswers.push_back(1);
    QVERIFY(QCoro::waitFor(state->documentFiles().saveAs()));
    QCOMPARE(ui.lastSaveTypes.size(), 2);
    QCOMPARE(ui.lastSaveTypes.at(1).label, QStringLiteral("PNG, keep marks editable"));
    QCOMPARE(ui.lastSaveTypes.at(1).extensions, QStringList{QStringLiteral("png")});
    QCOMPARE(ui.lastSaveTypes.at(0).extensions, saveAsExtensions());
    // The dialog starts at type 0 because the document was last saved as a plain picture.
    QCOMPARE(ui.lastSelectedSaveType, 0);
    const QString kept = directory->filePath(QStringLiteral("kept.png"));
    QCOMPARE(state->filePath, kept);
    QVERIFY(pngscan::findChunk(readFileBytes(kept), editable_png::chunkType));
    QVERIFY(state->documentFiles().keepsMarks());
    QCOMPARE(ui.notifications.last(), QStringLiteral("Saved to ") + kept);

    // Save writes it so again, without a dialog.
    state->objects.push_back(objectOfKind(ObjectType::pen));
    state->unsavedChanges = true;
    const int questionsBefore = ui.questions.size();
    QVERIFY(QCoro::waitFor(state->documentFiles().save()));
    // Save asks nothing when it keeps the editable kind.
    QCOMPARE(ui.questions.size(), questionsBefore);
    reopen(kept);
    QCOMPARE(reopened->objects.size(), std::size_t(2));

    // The next Save As starts at the editable kind; choosing the pictures
    // type again writes a plain file, and Save follows it.
    ui.savePathAnswers.push_back(directory->filePath(QStringLiteral("plain-again.png")));
    ui.saveTypeAnswers.push_back(0);
    QVERIFY(QCoro::waitFor(state->documentFiles().saveAs()));
    // After an editable save, the next Save As starts at type 1.
    QCOMPARE(ui.lastSelectedSaveType, 1);
    QVERIFY(!state->documentFiles().keepsMarks());
    QVERIFY(!pngscan::findChunk(readFileBytes(*state->filePath), editable_png::chunkType));

    // The editable kind with another extension gets ".png" after it.
    ui.savePathAnswers.push_back(directory->filePath(QStringLiteral("shot.jpg")));
    ui.saveTypeAnswers.push_back(1);
    QVERIFY(QCoro::waitFor(state->documentFiles().saveAs()));
    // `.png` is appended after the chosen name's own extension rather than replacing it.
    QCOMPARE(state->filePath, directory->filePath(QStringLiteral("shot.jpg.png")));
    QVERIFY(state->documentFiles().keepsMarks());

    // A document opened from an editable file saves it so; a fresh one
    // without marks chunk does not.
    reopen(kept);
    // Drops one of the two marks and saves again. The second reopen must show one mark and still
    // keep marks editable.
    reopened->objects.pop_back();
    reopened->unsavedChanges = true;
    QVERIFY(QCoro::waitFor(reopened->documentFiles().save()));
    reopen(kept);
    QCOMPARE(reopened->objects.size(), std::size_t(1));
    QVERIFY(reopened->documentFiles().keepsMarks());
    reopened->clearCanvas();
    // Clearing the canvas leaves a document that saves as a plain picture.
    QVERIFY(!reopened->documentFiles().keepsMarks());
}

void TestEditablePng::scriptsKeepTheMarksOnlyInTheDocumentsOwnFile() {
    const Raster base = screenshot(80, 60, 3);
    openBase(base);
    state->objects.push_back(objectOfKind(ObjectType::marker));
    const QString kept = saveEditable();
    // `boundTo` returns an owning pointer. It is released and taken back by `owned`, which deletes
    // the control at the end, while `control` is used as a reference.
    DrawControl& control = *DrawControl::boundTo(*state).release();
    std::unique_ptr<DrawControl> owned(&control);

    // A script saving the document's own file keeps its marks editable.
    QCoro::waitFor(control.saveTo(kept));
    QVERIFY(pngscan::findChunk(readFileBytes(kept), editable_png::chunkType));
    QVERIFY(state->documentFiles().keepsMarks());

    // Any other name gets the flattened picture, which the document then
    // follows.
    const QString other = directory->filePath(QStringLiteral("exported.png"));
    QCoro::waitFor(control.saveTo(other));
    QVERIFY(!pngscan::findChunk(readFileBytes(other), editable_png::chunkType));
    // Saving under another name makes that file the document's file and ends editable saving for
    // it.
    QCOMPARE(state->filePath, other);
    QVERIFY(!state->documentFiles().keepsMarks());
}

void TestEditablePng::fourKScreenshotWithFiftyMarks() {
    // The shared bench data beside the checkout, or beside a worktree's folder.
    QDir folder;
    QStringList shots;
    // Each place is tried in turn, and the first folder with a matching `*4k*.png` wins. Files are
    // sorted by name, so the same one is picked on every run.
    for (const char* place : {MORVALE_SOURCE_DIR "/../shared/bench-data",
                              MORVALE_SOURCE_DIR "/../../shared/bench-data"}) {
        folder = QDir(QString::fromLocal8Bit(place));
        shots = folder.entryList({QStringLiteral("*4k*.png")}, QDir::Files, QDir::Name);
        if (!shots.isEmpty()) {
            break;
        }
    }
    if (shots.isEmpty()) {
        QSKIP("no 4K screenshot in the shared bench data");
    }
    const QByteArray original = readFileBytes(folder.filePath(shots.first()));
    std::optional<Raster> base = decodePng(original);
    QVERIFY(base);
    QVERIFY(base->width() >= 3840);
    // Fifty marks of every kind spread over the picture, redactions too.
    ObjectList objects;
    for (int i = 0; i < 50; ++i) {
        const auto type = static_cast<ObjectType>(i % objectKindCount);
        DrawObjectPtr object = objectOfKind(type);
        // A grid of 10 marks per row, 370 apart across and 400 apart down. Mark 23 goes to (3 ×
        // 370 + 40, 2 × 400 + 60) = (1150, 860).
        const QPointF at((i % 10) * 370.0 + 40, (i / 10) * 400.0 + 60);
        object->move(at - object->start);
        if (type == ObjectType::rectangle || type == ObjectType::redact ||
            type == ObjectType::ellipse) {
            // Rectangles, redactions and ellipses are made 260 by 140, so each covers a real area.
            object->end = object->start + QPointF(260, 140);
        }
        objects.push_back(object);
    }
    const Raster flattened = flattenedOf(*base, objects);
    Raster background = base->detachedCopy();
    // `sealForEditableFile` changes `background` and returns the objects that stay marks. Both are
    // passed to `encode`.
    const ObjectList kept = sealForEditableFile(background, objects);
    const QByteArray plain = encodePng(flattened);
    const QByteArray file = editable_png::encode(flattened, background, kept);
    const qsizetype chunkBytes = marksChunk(file).data.size() + 12;
    qInfo("4K screenshot %s: picture PNG %lld bytes, marks chunk %lld bytes (%.1f %%)",
          qPrintable(shots.first()), qlonglong(plain.size()), qlonglong(chunkBytes),
          100.0 * double(chunkBytes) / double(plain.size()));
    // The editable file is the plain picture's PNG plus exactly one chunk: its data and 12 bytes
    // of length, type and CRC.
    QCOMPARE(file.size(), plain.size() + chunkBytes);
    // The printed share must stay at 100 % or below: the chunk is never larger than the picture.
    QVERIFY(chunkBytes <= plain.size());
    // And it comes back.
    std::optional<Raster> read = decodePng(file);
    QVERIFY(read);
    const editable_png::ReadOutcome outcome = editable_png::restore(file, *read);
    QCOMPARE(outcome.state, State::restored);
    // The restored background is the one that was sealed, not the original screenshot.
    QVERIFY(sameRaster(*read, background));
    QCOMPARE(outcome.content->objects.size(), kept.size());
}

QTEST_MAIN(TestEditablePng)
#include "test_editable_png.moc"
