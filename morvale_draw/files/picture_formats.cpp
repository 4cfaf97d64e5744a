/*
 * Maps file names to the formats pictures are opened from and saved as, and encodes a raster for
 * the chosen format. The extension alone decides the format: saveFormatForName picks it,
 * unwritableNameReason explains a refusal, and encodePicture writes PNG through encodePng and JPEG
 * or WebP through Qt's image writer into memory. WebP is offered and accepted only when this Qt's
 * writer lists it, so the dialog and the name check agree.
 */
#include "files/picture_formats.h"

#include "core/editor_error.h"
#include "raster/png_codec.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <new>

namespace {

// Qt is asked once; the function-local static keeps the answer for every later call.
bool webpWritable() {
    static const bool writable = QImageWriter::supportedImageFormats().contains("webp");
    return writable;
}

// A picture without alpha for JPEG: each pixel over white, as a viewer that
// shows the file on a white page would.
QImage overWhite(const Raster& picture) {
    if (!picture.hasAlpha()) {
        return picture.image();
    }
    QImage flat(picture.width(), picture.height(), QImage::Format_RGB888);
    // A null image means its allocation failed, so it is reported as running out of memory.
    if (flat.isNull()) {
        throw std::bad_alloc();
    }
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* in = picture.constScanLine(y);
        std::uint8_t* out = flat.scanLine(y);
        // An alpha picture is read as four bytes per pixel and written as three.
        for (int x = 0; x < picture.width(); ++x, in += 4, out += 3) {
            const unsigned alpha = in[3];
            for (int c = 0; c < 3; ++c) {
                // Blends over white, rounding to nearest. A black channel at alpha 128 gives (0 +
                // 255·127 + 127) / 255 = 127; at alpha 255 the channel is kept, and at alpha 0 it
                // becomes 255.
                out[c] =
                    static_cast<std::uint8_t>((in[c] * alpha + 255 * (255 - alpha) + 127) / 255);
            }
        }
    }
    return flat;
}

QByteArray writeWithQt(const QImage& image, const char* qtFormat, int quality,
                       const QString& formatName) {
    QByteArray bytes;
    // The writer fills this byte array through the buffer, so nothing reaches the disk here.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, qtFormat);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        throw EditorError(QStringLiteral("%1 cannot hold this picture (%2)")
                              .arg(formatName, writer.errorString()));
    }
    return bytes;
}

} // namespace

QStringList openableExtensions() {
    return {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
            QStringLiteral("webp"), QStringLiteral("bmp"),  QStringLiteral("gif"),
            QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("ico")};
}

bool hasOpenableExtension(const QString& path) {
    // Compares the part after the last dot in lower case, so "Scan.PNG" counts and a name without
    // a dot does not.
    return openableExtensions().contains(QFileInfo(path).suffix().toLower());
}

QStringList saveAsExtensions() {
    QStringList extensions{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg")};
    if (webpWritable()) {
        extensions << QStringLiteral("webp");
    }
    return extensions;
}

std::optional<SaveFormat> saveFormatForName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"png") {
        return SaveFormat::png;
    }
    if (suffix == u"jpg" || suffix == u"jpeg") {
        return SaveFormat::jpeg;
    }
    if (suffix == u"webp" && webpWritable()) {
        return SaveFormat::webp;
    }
    return std::nullopt;
}

QString unwritableNameReason(const QString& path) {
    QStringList names;
    for (const QString& extension : saveAsExtensions()) {
        names << QStringLiteral(".") + extension;
    }
    const QString choices = names.join(QStringLiteral(", "));
    const QString suffix = QFileInfo(path).suffix();
    // For "shot" the message names the file. For "shot.GIF" it keeps the case the user typed and
    // lists ".png, .jpg, .jpeg", plus ".webp" where it can be written.
    if (suffix.isEmpty()) {
        return QStringLiteral("\"%1\" has no extension to tell its format; end it with %2")
            .arg(QFileInfo(path).fileName(), choices);
    }
    return QStringLiteral("pictures are not saved as .%1; end the name with %2")
        .arg(suffix, choices);
}

QByteArray encodePicture(const Raster& picture, SaveFormat format) {
    switch (format) {
    case SaveFormat::png:
        // PNG leaves the switch and is encoded after it.
        break;
    case SaveFormat::jpeg:
        return writeWithQt(overWhite(picture), "jpeg", 90, QStringLiteral("JPEG"));
    case SaveFormat::webp:
        // Qt's WebP writer turns lossless at quality 100.
        return writeWithQt(picture.image(), "webp", 100, QStringLiteral("WebP"));
    }
    return encodePng(picture);
}
