// The real program started with a picture on its command line: the picture
// it reads while the window comes up is the document, pixel for pixel, and
// the window shows it.
#include "support/native_editor.h"
#include "support/png_reader.h"
#include "support/x11_session.h"

#include <QDBusArgument>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <png.h>

namespace {

constexpr int width = 1200;
constexpr int height = 800;

// Left half red, right half blue, with a grey gradient row every 50 rows,
// so that no two rows repeat too simply.
PngRecipe twoHalves() {
    PngRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.colorType = PNG_COLOR_TYPE_RGBA;
    for (int y = 0; y < height; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < width; ++x) {
            if (y % 50 == 0) {
                row.insert(row.end(), {std::uint8_t(x), std::uint8_t(x), std::uint8_t(x), 255});
            } else if (x < width / 2) {
                row.insert(row.end(), {220, 20, 20, 255});
            } else {
                row.insert(row.end(), {20, 20, 220, 255});
            }
        }
        recipe.rows.push_back(row);
    }
    return recipe;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QVariantMap stateOf(const QString& service) {
    const QDBusMessage reply = callEditor(service, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return {};
    }
    return qdbus_cast<QVariantMap>(reply.arguments().value(0));
}

int pixelsNear(const QImage& shot, QRgb color) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            count += std::abs(qRed(pixel) - qRed(color)) + std::abs(qGreen(pixel) - qGreen(color)) +
                         std::abs(qBlue(pixel) - qBlue(color)) <
                     12;
        }
    }
    return count;
}

} // namespace

class TestOpenAtStart : public QObject {
    Q_OBJECT
private slots:
    void pictureOnTheCommandLineIsTheDocument();
};

void TestOpenAtStart::pictureOnTheCommandLineIsTheDocument() {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("halves.png"));
    const QByteArray bytes = writePngWithLibpng(twoHalves());
    writeFileBytes(path, bytes);
    PrivateConfig config;
    NativeEditor editor({path}, config.environment());
    QVERIFY(editor.waitForBus());
    QVariantMap state;
    QVERIFY(QTest::qWaitFor(
        [&] {
            state = stateOf(editor.ownName());
            return state.contains(QStringLiteral("canvas"));
        },
        20000));
    QCOMPARE(state.value(QStringLiteral("canvas")).toString(), QStringLiteral("1200x800"));
    QCOMPARE(state.value(QStringLiteral("file")).toString(), path);

    // On the screen: both halves, at fit zoom, in the window.
    const QString windowId = x11::findWindow(QStringLiteral("halves"));
    QVERIFY(!windowId.isEmpty());
    QTest::qWait(300);
    QTemporaryDir shots;
    const QString shotPath = shots.filePath(QStringLiteral("window.png"));
    x11::run(QStringLiteral("import"), {QStringLiteral("-window"), windowId, shotPath});
    const QImage shot = QImage(shotPath).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    QVERIFY2(pixelsNear(shot, qRgb(220, 20, 20)) > 50000, "no red half on the screen");
    QVERIFY2(pixelsNear(shot, qRgb(20, 20, 220)) > 50000, "no blue half on the screen");

    // The document's pixels are the file's: saved again, another decoder
    // reads what it wrote from the file.
    const QString copy = files.filePath(QStringLiteral("copy.png"));
    const QDBusMessage reply = callEditor(editor.ownName(), QStringLiteral("SaveAs"), {copy});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    const PngPicture original = readPngWithLibpng(bytes);
    const PngPicture saved = readPngWithLibpng(readAll(copy));
    QVERIFY(original.ok && saved.ok);
    QCOMPARE(saved.width, width);
    QCOMPARE(saved.height, height);
    QCOMPARE(saved.channels, original.channels);
    QVERIFY(saved.pixels == original.pixels);
}

QTEST_MAIN(TestOpenAtStart)
#include "test_open_at_start_x11.moc"
