#include "files/picture_file.h"

#include "core/editor_error.h"
#include "core/file_io.h"
#include "raster/picture_decode.h"
#include "raster/picture_limits.h"
#include "raster/png_scan.h"

#include <new>

namespace {

// What the first bytes already tell, before a file of up to a gigabyte is
// read whole: a document that is no PNG, or a PNG too large for the editor.
std::optional<DecodedPicture> judgedByItsStart(const QString& path, PictureFormat format) {
    // The signature and the IHDR chunk that must follow it.
    constexpr qsizetype headerBytes = 8 + 8 + 13 + 4;
    const QByteArray start = readFileStart(path, headerBytes);
    const bool png = pngscan::hasSignature(start);
    if (!png && format == PictureFormat::any) {
        // Another format's signature: its reader decides. No signature at
        // all: nothing reads it, however long it is.
        if (!pictureFormatOf(start).isEmpty()) {
            return std::nullopt;
        }
        return DecodedPicture{std::nullopt, DecodedPicture::Failure::notDecodable, {}, {}};
    }
    const std::optional<pngscan::Header> header = png ? pngscan::header(start) : std::nullopt;
    // Here it is a PNG, or only a PNG would do: its failures keep PNG's message.
    const QString pngFormat = QStringLiteral("PNG");
    if (!header) {
        return DecodedPicture{std::nullopt, DecodedPicture::Failure::notDecodable, {}, pngFormat};
    }
    if (!pictureSizeAllowed(header->width, header->height)) {
        return DecodedPicture{std::nullopt, DecodedPicture::Failure::tooLarge,
                              pictureTooLargeReason(header->width, header->height), pngFormat};
    }
    return std::nullopt;
}

} // namespace

namespace {

LoadedPicture readFile(const QString& path, PictureFormat format, const std::atomic<bool>* stop,
                       bool document) {
    try {
        if (std::optional<DecodedPicture> judged = judgedByItsStart(path, format)) {
            return {std::move(*judged), std::nullopt, {}};
        }
        const QByteArray bytes = readWholeFile(path);
        LoadedPicture loaded{format == PictureFormat::png ? decodePngPicture(bytes)
                                                          : decodeAnyPicture(bytes, stop),
                             std::nullopt,
                             {}};
        if (document && loaded.decoded.raster && loaded.decoded.format == u"PNG") {
            loaded.editable = editable_png::restore(bytes, *loaded.decoded.raster);
        }
        return loaded;
    } catch (const EditorError& error) {
        return {{}, error.message(), {}};
    } catch (const std::bad_alloc&) {
        return {{}, QStringLiteral("not enough memory to read the file"), {}};
    }
}

} // namespace

LoadedPicture readPictureFile(const QString& path, PictureFormat format,
                              const std::atomic<bool>* stop) {
    return readFile(path, format, stop, false);
}

LoadedPicture readDocumentFile(const QString& path, PictureFormat format,
                               const std::atomic<bool>* stop) {
    return readFile(path, format, stop, true);
}
