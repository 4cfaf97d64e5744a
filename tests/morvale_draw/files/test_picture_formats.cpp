/*
 * Checks that the editor opens pictures in several formats and writes them back in the format
 * their name asks for. Each test starts from a fresh temporary directory and an EditorScreenState
 * wired to a FakeEditorUi. The fake's queued answers reply to dialogs, and the checks read the
 * titles, suggested names and notifications it records. Source pictures are made with QImage and
 * turned into other formats by ImageMagick, and saved files are read back through ImageMagick
 * helpers. Open, Save, Save As and a script's saveTo are all driven through QCoro::waitFor, and a
 * failed open must leave the document, its objects, undo stack and unsaved flag as they were.
 */
#include "core/editor_error.h"
#include "core/palette.h"
#include "editor/document_files.h"
#include "editor/draw_control.h"
#include "editor/editor_screen_state.h"
#include "files/picture_formats.h"
#include "raster/picture_limits.h"
#include "support/fake_editor_ui.h"
#include "support/image_magick.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

namespace {

// The two half colours lie far apart in red and blue, so a 24-step tolerance still tells them
// apart after lossy JPEG.
const QColor leftColor(220, 30, 40);
const QColor rightColor(20, 60, 230);

// 40 × 20: the left half one colour, the right half another, so that a turn
// shows in which half ends up on top.
QImage halves() {
    // RGB888 carries no alpha; the whole picture is filled with the right colour first, then the
    // left 20 columns are painted over.
    QImage image(40, 20, QImage::Format_RGB888);
    image.fill(rightColor);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            image.setPixelColor(x, y, leftColor);
        }
    }
    return image;
}

// True when each of red, green and blue is within tolerance of the colour; alpha is ignored. E.g.
// (230, 20, 40) against leftColor at tolerance 24 differs by 10, 10 and 0, so it passes.
bool near(Rgba pixel, QColor color, int tolerance) {
    return std::abs(pixel.r - color.red()) <= tolerance &&
           std::abs(pixel.g - color.green()) <= tolerance &&
           std::abs(pixel.b - color.blue()) <= tolerance;
}

// Wraps a QRgb as an opaque Rgba, so QImage pixels and raster pixels are compared the same way.
bool near(QRgb pixel, QColor color, int tolerance) {
    return near(Rgba{std::uint8_t(qRed(pixel)), std::uint8_t(qGreen(pixel)),
                     std::uint8_t(qBlue(pixel)), 255},
                color, tolerance);
}

// An EXIF block holding only an orientation tag, placed right after the
// JPEG's start marker, as cameras and phones write it.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation) {
    QByteArray tiff("MM\0*\0\0\0\x08", 8);             // big-endian, IFD at 8
    tiff += QByteArray("\0\x01", 2);                   // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // Orientation, SHORT, 1
    // The four-byte value field holds the orientation as a big-endian SHORT in its first two
    // bytes, the rest zero; only values that fit in one byte can be written.
    tiff += char(0) + QByteArray(1, char(orientation)) + QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // A JPEG segment's length counts its own two length bytes as well as the payload, hence the
    // +2; it is written high byte first below.
    const int length = payload.size() + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    // The segment goes right after the two-byte start-of-image marker, so it becomes the file's
    // first segment.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// The frame header of a baseline JPEG rewritten to claim another size.
QByteArray withFrameSize(QByteArray jpeg, int width, int height) {
    // Finds the first baseline start-of-frame marker; a file without one gets an empty result,
    // which the caller's check rejects.
    const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0) {
        return {};
    }
    // After the marker come a two-byte segment length and a one-byte precision, so height sits at
    // offsets 5–6 and width at 7–8, each high byte first.
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height & 0xFF);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width & 0xFF);
    return jpeg;
}

// Peak resident set size of this process in bytes, from the VmHWM line of /proc/self/status, which
// is given in kB; -1 when the file can't be opened or the line is missing.
qint64 peakResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // E.g. "VmHWM:   51200 kB" yields 51200 × 1024 = 52,428,800 bytes.
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
        }
    }
    return -1;
}

// On Linux, writing 5 to clear_refs resets the peak resident size to the current one, so a later
// reading covers only what follows; a failed open is ignored.
void resetPeakResident() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

} // namespace

// Pictures in the formats people have, opened through the Open command and
// made by ImageMagick; and Save As, read back by ImageMagick.
class TestPictureFormats : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensOtherFormats_data();
    void opensOtherFormats();
    void refusedFilesKeepTheDocument_data();
    void refusedFilesKeepTheDocument();
    void saveAsRoundTrips_data();
    void saveAsRoundTrips();
    void saveAfterSaveAsKeepsTheFormat();
    void pngDocumentSavesWithoutDialog();
    void scriptSavesFollowTheName_data();
    void scriptSavesFollowTheName();

private:
    // Absolute path of a file in this test's temporary directory.
    QString path(const QString& name) const { return directory->filePath(name); }
    // A document of `opened.png` with an object and unsaved changes.
    void openPngDocument();

    // Recreated in init, so each test function starts with an empty directory.
    std::unique_ptr<QTemporaryDir> directory;
    // Holds the address of ui; cleanup releases it before the directory goes.
    std::unique_ptr<EditorScreenState> state;
    // Records dialogs and notifications and replays queued answers; reset to a fresh one in init.
    FakeEditorUi ui;
};

void TestPictureFormats::init() {
    directory = std::make_unique<QTemporaryDir>();
    // The UI is reset and attached before setUp runs on the new state.
    ui = FakeEditorUi();
    state = std::make_unique<EditorScreenState>();
    state->setUi(&ui);
    state->setUp();
}

void TestPictureFormats::cleanup() {
    // The state goes first, while the files it opened still exist.
    state.reset();
    directory.reset();
}

void TestPictureFormats::openPngDocument() {
    const QString opened = path(QStringLiteral("opened.png"));
    QVERIFY(halves().save(opened));
    QVERIFY(QCoro::waitFor(state->openPath(opened)));
    // The undo entry is pushed before the object is added, giving a stack of one entry, which
    // refusedFilesKeepTheDocument checks survives a failed open.
    state->pushUndo();
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(0, 0),
                                                          QPointF(5, 5), palette::red, 3.0));
    state->unsavedChanges = true;
}

void TestPictureFormats::opensOtherFormats_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("convertOptions"); // between source and target
    QTest::addColumn<int>("orientation");            // EXIF orientation added; 0: none
    QTest::addColumn<bool>("upright");               // false: turned a quarter
    QTest::addColumn<int>("tolerance");

    // Lossy JPEG rows allow 24 steps per channel; the lossless WebP, BMP, TIFF and GIF rows must
    // match exactly.
    QTest::newRow("jpeg") << "photo.jpg" << QStringList{"-quality", "95"} << 0 << true << 24;
    QTest::newRow("jpeg, exif orientation 6")
        << "phone.jpg" << QStringList{"-quality", "95"} << 6 << false << 24;
    QTest::newRow("jpeg, exif orientation 1")
        << "camera.jpeg" << QStringList{"-quality", "95"} << 1 << true << 24;
    QTest::newRow("webp lossless")
        << "web.webp" << QStringList{"-define", "webp:lossless=true"} << 0 << true << 0;
    QTest::newRow("bmp") << "paint.bmp" << QStringList{} << 0 << true << 0;
    QTest::newRow("tiff") << "scan.tiff" << QStringList{} << 0 << true << 0;
    // The test builds a GIF of two frames, and only the first, the halves, may appear.
    QTest::newRow("gif, first frame of two") << "anim.gif" << QStringList{} << 0 << true << 0;
    // JPEG bytes under a .png name; the test adds a "jpeg:" prefix so ImageMagick writes JPEG
    // whatever the extension says.
    QTest::newRow("jpeg content named .png")
        << "photo.png" << QStringList{"-quality", "95"} << 0 << true << 24;
}

void TestPictureFormats::opensOtherFormats() {
    QFETCH(QString, name);
    QFETCH(QStringList, convertOptions);
    QFETCH(int, orientation);
    QFETCH(bool, upright);
    QFETCH(int, tolerance);

    const QString source = path(QStringLiteral("source.png"));
    QVERIFY(halves().save(source));
    const QString target = path(name);
    // ImageMagick takes its inputs first, then the options, then the output name.
    QStringList arguments{source};
    if (name.endsWith(QStringLiteral(".gif"))) {
        // A second frame of another colour, which must not be the one shown.
        const QString second = path(QStringLiteral("second.png"));
        QImage other(40, 20, QImage::Format_RGB888);
        other.fill(Qt::green);
        QVERIFY(other.save(second));
        // "-delay 20" makes the two inputs frames of one animation.
        arguments = {QStringLiteral("-delay"), QStringLiteral("20"), source, second};
    }
    // ImageMagick picks the output format from the name unless a "format:" prefix is given, so
    // only the .png row needs one.
    const QString format =
        name.endsWith(QStringLiteral(".png")) ? QStringLiteral("jpeg:") : QString();
    QVERIFY(magickConvert(arguments + convertOptions + QStringList{format + target}));
    if (orientation != 0) {
        // The EXIF segment is spliced into the converted file's own bytes.
        writeFileBytes(target, withExifOrientation(readFileBytes(target), orientation));
    }

    // The queued path answers the Open dialog.
    ui.openPathAnswers.push_back(target);
    QCoro::waitFor(state->openFile());

    // Any notification here means the open failed; they are joined into the failure message.
    QVERIFY2(ui.notifications.isEmpty(), qPrintable(ui.notifications.join(',')));
    QCOMPARE(state->filePath, target);
    // The Open dialog's filter must offer other formats, jpg among them.
    QVERIFY(ui.lastOpenExtensions.contains(QStringLiteral("jpg")));
    const Raster& picture = *state->baseImage;
    if (upright) {
        QCOMPARE(QSize(picture.width(), picture.height()), QSize(40, 20));
        // The points (5,10) and (34,10) sit well inside the left and right halves, away from the
        // colour edge at x = 20.
        QVERIFY(near(picture.pixel(5, 10), leftColor, tolerance));
        QVERIFY(near(picture.pixel(34, 10), rightColor, tolerance));
    } else {
        // Orientation 6: stored turned left, shown turned right; the left
        // half comes out on top.
        QCOMPARE(QSize(picture.width(), picture.height()), QSize(20, 40));
        // After the turn the halves are stacked: (10,5) in the top half, (10,34) in the bottom.
        QVERIFY(near(picture.pixel(10, 5), leftColor, tolerance));
        QVERIFY(near(picture.pixel(10, 34), rightColor, tolerance));
    }
    // The display image has the raster's size, the turned size included.
    QCOMPARE(state->displayImage.size(), QSize(picture.width(), picture.height()));

    // No PNG bytes behind a name of another format: Save asks first.
    state->unsavedChanges = true;
    // No save answer is queued for this dialog; the last check shows the target was not given PNG
    // bytes.
    QCoro::waitFor(state->saveFile());
    QCOMPARE(ui.lastSaveTitle, QStringLiteral("Save image as"));
    // Its own name where Save As can write its format, else the same with .png.
    const QString suggested =
        saveFormatForName(name) ? name : name.section(u'.', 0, 0) + QStringLiteral(".png");
    QCOMPARE(ui.lastSaveSuggestedName, path(suggested));
    // Compares the target's first four bytes with those of the PNG signature.
    QCOMPARE(readFileBytes(target).left(4) == pngSignature().left(4), false);
}

void TestPictureFormats::refusedFilesKeepTheDocument_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated jpeg")
        << "truncated" << QStringLiteral("Failed to decode picture: JPEG");
    // A real JPEG whose frame header claims 40000 × 40000, about 1.6 billion pixels; the expected
    // reason is built by pictureTooLargeReason for that size.
    QTest::newRow("40000 x 40000 jpeg header")
        << "huge" << QStringLiteral("Open failed: ") + pictureTooLargeReason(40000, 40000);
    QTest::newRow("unknown content")
        << "text" << QStringLiteral("Failed to decode picture: unknown format");
    QTest::newRow("webp cut short") << "webp" << QStringLiteral("Failed to decode picture: WebP");
}

void TestPictureFormats::refusedFilesKeepTheDocument() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    openPngDocument();
    // Recorded before the open attempt; the cache key changes if the base raster's image is
    // replaced.
    const QString openedPath = *state->filePath;
    const qint64 pictureKey = state->baseImage->image().cacheKey();

    const QString source = path(QStringLiteral("source.png"));
    // A varied 600 × 400 pattern gives a JPEG with plenty of picture data to cut into.
    QImage big(600, 400, QImage::Format_RGB888);
    for (int y = 0; y < big.height(); ++y) {
        for (int x = 0; x < big.width(); ++x) {
            big.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        }
    }
    QVERIFY(big.save(source));
    const QString jpeg = path(QStringLiteral("picture.jpg"));
    QVERIFY(magickConvert({source, jpeg}));
    const QByteArray whole = readFileBytes(jpeg);
    const QString target = path(QStringLiteral("target.jpg"));
    if (kind == u"truncated") {
        // Keeps the first two thirds of the bytes, e.g. 30000 of them become 20000.
        writeFileBytes(target, whole.left(whole.size() * 2 / 3));
    } else if (kind == u"huge") {
        const QByteArray huge = withFrameSize(whole, 40000, 40000);
        // Empty means no baseline frame header was found to rewrite.
        QVERIFY(!huge.isEmpty());
        writeFileBytes(target, huge);
    } else if (kind == u"webp") {
        const QString webp = path(QStringLiteral("picture.webp"));
        QVERIFY(magickConvert({source, webp}));
        // Only the first 200 bytes of a real WebP file are kept.
        writeFileBytes(target, readFileBytes(webp).left(200));
    } else {
        writeFileBytes(target, "just some text, not a picture");
    }

    // Peak memory is reset, then read before and after, so the limit applies to the open alone.
    resetPeakResident();
    const qint64 before = peakResidentBytes();
    // The document has unsaved changes, so opening asks to let them go first; this answers yes.
    ui.confirmAnswers.push_back(true); // yes, let the unsaved work go
    ui.openPathAnswers.push_back(target);
    QCoro::waitFor(state->openFile());
    const qint64 peak = peakResidentBytes() - before;
    // 48 << 20 is 48 MiB. Decoding the claimed 40000 × 40000 at 3 bytes a pixel would need about
    // 4.8 GB, so the refusal must come before the pixels are allocated. Where /proc can't be read,
    // both readings are -1 and the difference is 0.
    QVERIFY2(peak < (48 << 20), qPrintable(QString::number(peak)));

    // Exactly one notification, the expected message.
    QCOMPARE(ui.notifications, QStringList{message});
    // Everything set up by openPngDocument is unchanged: the path, the same image, one object, one
    // undo entry and the unsaved flag.
    QCOMPARE(state->filePath, openedPath);
    QCOMPARE(state->baseImage->image().cacheKey(), pictureKey);
    QCOMPARE(state->objects.size(), std::size_t(1));
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    QVERIFY(state->unsavedChanges);
}

void TestPictureFormats::saveAsRoundTrips_data() {
    QTest::addColumn<QString>("answer");  // what the dialog answers
    QTest::addColumn<QString>("written"); // the file written
    QTest::addColumn<QString>("magickFormat");
    QTest::addColumn<int>("tolerance"); // 0: exact, alpha included
    QTest::newRow("png") << "out.png"
                         << "out.png"
                         << "PNG" << 0;
    QTest::newRow("no extension: png") << "out"
                                       << "out.png"
                                       << "PNG" << 0;
    // An unknown extension is kept and .png is appended after it.
    QTest::newRow("unknown extension: png") << "out.xyz"
                                            << "out.xyz.png"
                                            << "PNG" << 0;
    // JPEG allows a per-channel tolerance; a nonzero value also switches saveAsRoundTrips to its
    // lossy checks.
    QTest::newRow("jpeg") << "out.jpg"
                          << "out.jpg"
                          << "JPEG" << 12;
    QTest::newRow("jpeg, upper case") << "OUT.JPEG"
                                      << "OUT.JPEG"
                                      << "JPEG" << 12;
    QTest::newRow("webp, lossless") << "out.webp"
                                    << "out.webp"
                                    << "WEBP" << 0;
}

void TestPictureFormats::saveAsRoundTrips() {
    QFETCH(QString, answer);
    QFETCH(QString, written);
    QFETCH(QString, magickFormat);
    QFETCH(int, tolerance);

    // An RGBA document: opaque on the left, see-through stripes on the
    // right, a fully transparent corner, and a rectangle object burnt in.
    QImage source(48, 32, QImage::Format_RGBA8888);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            // Alpha is 255 for x < 24; on the right it is 0 above y = 16 and 128 below. Red runs x
            // × 5 up to 235, green y × 7 up to 217.
            const int alpha = x < 24 ? 255 : (y < 16 ? 0 : 128);
            source.setPixelColor(x, y, QColor(x * 5, y * 7, 120, alpha));
        }
    }
    const QString opened = path(QStringLiteral("opened.png"));
    QVERIFY(source.save(opened));
    QVERIFY(QCoro::waitFor(state->openPath(opened)));
    // Four channels show the alpha survived opening.
    QCOMPARE(state->baseImage->channels(), 4);
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(4, 4),
                                                          QPointF(14, 14), palette::green, 2.0));
    state->unsavedChanges = true;
    // The expected output is a copy of the base raster with every object drawn in, so the
    // document's own raster is left as it is.
    Raster expected = state->baseImage->detachedCopy();
    state->rasterizeAllObjects(expected);

    // The answer to the Save As dialog; the file written differs from it when .png is appended.
    ui.savePathAnswers.push_back(path(answer));
    QCoro::waitFor(state->documentFiles().saveAs());

    const QString file = path(written);
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("Saved to ") + file});
    // The save dialog offers jpg and webp alongside png.
    QVERIFY(ui.lastSaveExtensions.contains(QStringLiteral("jpg")));
    QVERIFY(ui.lastSaveExtensions.contains(QStringLiteral("webp")));
    // The name suggested is the opened file's.
    QCOMPARE(ui.lastSaveSuggestedName, path(QStringLiteral("opened.png")));
    QCOMPARE(state->filePath, file);
    QVERIFY(!state->unsavedChanges);
    // The object stays editable in the document after being drawn into the file.
    QCOMPARE(state->objects.size(), std::size_t(1));
    QCOMPARE(magickFormatOf(file), magickFormat);

    const QImage read = readWithImageMagick(file);
    QCOMPARE(read.size(), QSize(48, 32));
    // JPEG: no alpha, and what was see-through lies on white; its loss stays
    // small on average (colour is halved in resolution, so sharp coloured
    // edges alone differ more).
    double errorSum = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
            const Rgba want = expected.pixel(x, y);
            const QRgb got = read.pixel(x, y);
            if (tolerance == 0) {
                // Exact; a fully transparent pixel has no colour to keep.
                const bool same = qAlpha(got) == want.a &&
                                  (want.a == 0 || (qRed(got) == want.r && qGreen(got) == want.g &&
                                                   qBlue(got) == want.b));
                QVERIFY2(same, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
                continue;
            }
            QCOMPARE(qAlpha(got), 255);
            // Composites the expected colour over white by its alpha. E.g. c = 100 and a = 128
            // give (12800 + 32385) / 255 = 177 after integer division, and a = 0 gives 255.
            const auto over = [&](std::uint8_t c) {
                return (c * want.a + 255 * (255 - want.a)) / 255;
            };
            const int errors[] = {std::abs(qRed(got) - over(want.r)),
                                  std::abs(qGreen(got) - over(want.g)),
                                  std::abs(qBlue(got) - over(want.b))};
            for (const int error : errors) {
                errorSum += error;
            }
        }
    }
    if (tolerance > 0) {
        // The mean is taken over 48 × 32 pixels × 3 channels = 4608 values.
        const double meanError = errorSum / (48 * 32 * 3);
        QVERIFY2(meanError < 6.0, qPrintable(QString::number(meanError)));
        QProcess quality;
        // identify's %Q prints the JPEG quality, which must be 90; the wait below allows 60
        // seconds.
        quality.start(QStringLiteral("identify"),
                      {QStringLiteral("-format"), QStringLiteral("%Q"), file});
        QVERIFY(quality.waitForFinished(60000));
        QCOMPARE(quality.readAllStandardOutput().trimmed(), QByteArray("90"));
        // The transparent corner, away from edges, is white.
        QVERIFY(near(read.pixel(36, 6), QColor(255, 255, 255), 4));
    }
}

void TestPictureFormats::saveAfterSaveAsKeepsTheFormat() {
    openPngDocument();
    const QString jpeg = path(QStringLiteral("copy.jpg"));
    // Save As to a .jpg name makes that path the document's file.
    ui.savePathAnswers.push_back(jpeg);
    QCoro::waitFor(state->documentFiles().saveAs());
    QCOMPARE(magickFormatOf(jpeg), QStringLiteral("JPEG"));

    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(1, 1),
                                                          QPointF(9, 9), palette::yellow, 2.0));
    state->unsavedChanges = true;
    // The count is taken first, so only a new question would change it.
    const qsizetype questionsBefore = ui.questions.size();
    QCoro::waitFor(state->saveFile());
    QCOMPARE(ui.questions.size(), questionsBefore); // no dialog
    QCOMPARE(magickFormatOf(jpeg), QStringLiteral("JPEG"));
    QCOMPARE(ui.notifications.back(), QStringLiteral("Saved to ") + jpeg);
    QVERIFY(!state->unsavedChanges);

    // Cancelled: nothing changes.
    state->unsavedChanges = true;
    // No save answer is queued this time.
    QCoro::waitFor(state->documentFiles().saveAs());
    QCOMPARE(state->filePath, jpeg);
    QVERIFY(state->unsavedChanges);
    // The dialog suggested the current JPEG path, not the PNG first opened.
    QCOMPARE(ui.lastSaveSuggestedName, jpeg);
}

void TestPictureFormats::pngDocumentSavesWithoutDialog() {
    openPngDocument();
    const QString opened = *state->filePath;
    // An opened PNG already has a format Save can write, so it is written in place without a
    // question.
    QCoro::waitFor(state->saveFile());
    QVERIFY(ui.questions.isEmpty());
    QCOMPARE(magickFormatOf(opened), QStringLiteral("PNG"));
    QCOMPARE(ui.notifications, QStringList{QStringLiteral("Saved to ") + opened});
}

namespace {

// Waits for a save and answers its failure, or empty.
QCoro::Task<QString> saveFailure(QCoro::Task<> task) {
    // Only EditorError is caught; any other exception reaches the caller of waitFor.
    try {
        co_await task;
    } catch (const EditorError& error) {
        co_return error.message();
    }
    co_return QString();
}

} // namespace

// A script names the file, and the name's extension is the format written:
// PNG, JPEG or WebP, read back by ImageMagick; any other name is refused and
// nothing is written, least of all PNG bytes under it.
void TestPictureFormats::scriptSavesFollowTheName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("magickFormat"); // empty: refused
    QTest::newRow("png") << "out.png"
                         << "PNG";
    QTest::newRow("PNG") << "OUT.PNG"
                         << "PNG";
    QTest::newRow("jpg") << "out.jpg"
                         << "JPEG";
    QTest::newRow("jpeg") << "out.jpeg"
                          << "JPEG";
    QTest::newRow("webp") << "out.webp"
                          << "WEBP";
    // GIF, BMP and TIFF open, but they are refused as names to save under.
    QTest::newRow("gif") << "out.gif" << QString();
    QTest::newRow("bmp") << "out.bmp" << QString();
    QTest::newRow("tiff") << "out.tiff" << QString();
    QTest::newRow("ico") << "out.ico" << QString();
    QTest::newRow("no extension") << "out" << QString();
    QTest::newRow("unknown extension") << "out.xyz" << QString();
    // Only the last extension counts, so a .png inside the name does not make it a PNG.
    QTest::newRow("png then gif") << "out.png.gif" << QString();
    // Saving over the opened GIF under its own name is refused as well.
    QTest::newRow("the opened gif itself") << "opened.gif" << QString();
}

void TestPictureFormats::scriptSavesFollowTheName() {
    QFETCH(QString, name);
    QFETCH(QString, magickFormat);
    // A GIF document, as a script's Save finds it.
    QImage source(24, 16, QImage::Format_RGB32);
    source.fill(qRgb(30, 140, 200));
    const QString gif = path(QStringLiteral("opened.gif"));
    QVERIFY(saveAsGif(source, gif));
    QVERIFY(QCoro::waitFor(state->openPath(gif)));
    // The GIF's bytes, kept to show that no save, refused or not, touches it.
    const QByteArray gifBytes = readFileBytes(gif);
    // Wide enough to keep its colour through JPEG's halved chroma.
    state->objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(4, 4),
                                                          QPointF(14, 14), palette::red, 6.0));
    state->unsavedChanges = true;

    const QString target = path(name);
    // control().saveTo is the script's save; saveFailure turns a thrown EditorError into its
    // message and yields an empty string on success.
    const QString failure = QCoro::waitFor(saveFailure(state->control().saveTo(target)));
    if (magickFormat.isEmpty()) {
        // The refusal lists the accepted extensions.
        QVERIFY2(failure.contains(QStringLiteral(".png, .jpg, .jpeg")), qPrintable(failure));
        QCOMPARE(readFileBytes(gif), gifBytes);
        // When the target is the GIF itself, the file already exists, so only its bytes are
        // checked.
        if (target != gif) {
            QVERIFY(!QFile::exists(target));
        }
        QCOMPARE(state->filePath, gif);
        QVERIFY(state->unsavedChanges);
        // The window's Save of this document asks for a name instead.
        QCoro::waitFor(state->saveFile());
        QCOMPARE(ui.lastSaveTitle, QStringLiteral("Save image as"));
        // The Save dialog got no answer, and the GIF is still untouched.
        QCOMPARE(readFileBytes(gif), gifBytes);
        return;
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(magickFormatOf(target), magickFormat);
    const QImage read = readWithImageMagick(target);
    QCOMPARE(read.size(), QSize(24, 16));
    // The point (9,4) lies on the rectangle's top edge, inside its 6-wide stroke, and the wide
    // tolerance covers JPEG's colour loss there. The point (20,12) is background to the right of
    // the stroke.
    QVERIFY(near(read.pixel(9, 4), QColor(palette::red), 40));
    QVERIFY(near(read.pixel(20, 12), QColor(30, 140, 200), 12));
    // A successful script save makes the target the document's file and clears the unsaved flag.
    QCOMPARE(state->filePath, target);
    QVERIFY(!state->unsavedChanges);
    QCOMPARE(readFileBytes(gif), gifBytes);
}

QTEST_MAIN(TestPictureFormats)
#include "test_picture_formats.moc"
