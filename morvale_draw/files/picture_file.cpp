#include "files/picture_file.h"

#include "core/editor_error.h"
#include "files/file_io.h"

#include <new>

LoadedPicture readPictureFile(const QString& path, PictureFormat format) {
    try {
        const QByteArray bytes = readWholeFile(path);
        return {format == PictureFormat::png ? decodePngPicture(bytes) : decodeAnyPicture(bytes),
                std::nullopt};
    } catch (const EditorError& error) {
        return {{}, error.message()};
    } catch (const std::bad_alloc&) {
        return {{}, QStringLiteral("not enough memory to read the file")};
    }
}
