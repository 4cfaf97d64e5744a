#pragma once

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstring>

// ImageMagick as the second decoder and encoder in tests: files written by
// the editor are read back by it, and pictures in other formats made by it.

// Runs `convert` with these arguments; true when it succeeded.
inline bool magickConvert(const QStringList& arguments) {
    QProcess convert;
    convert.start(QStringLiteral("convert"), arguments);
    return convert.waitForFinished(60000) && convert.exitStatus() == QProcess::NormalExit &&
           convert.exitCode() == 0;
}

// Qt writes no GIF: ImageMagick makes one from a PNG.
inline bool saveAsGif(const QImage& image, const QString& path) {
    const QString png = path + QStringLiteral(".source.png");
    const bool made = image.save(png, "PNG") && magickConvert({png, path});
    QFile::remove(png);
    return made;
}

// The first frame of a picture file as ImageMagick decodes it, in RGBA8888;
// null when it cannot.
inline QImage readWithImageMagick(const QString& path) {
    QProcess identify;
    identify.start(QStringLiteral("identify"),
                   {QStringLiteral("-format"), QStringLiteral("%w %h"), path + "[0]"});
    if (!identify.waitForFinished(60000) || identify.exitCode() != 0) {
        return {};
    }
    const QList<QByteArray> size = identify.readAllStandardOutput().trimmed().split(' ');
    if (size.size() != 2) {
        return {};
    }
    const int width = size[0].toInt();
    const int height = size[1].toInt();
    QProcess convert;
    convert.start(QStringLiteral("convert"), {path + "[0]", QStringLiteral("-depth"),
                                              QStringLiteral("8"), QStringLiteral("rgba:-")});
    if (!convert.waitForFinished(60000) || convert.exitCode() != 0) {
        return {};
    }
    const QByteArray pixels = convert.readAllStandardOutput();
    if (width <= 0 || height <= 0 || pixels.size() != qsizetype(width) * height * 4) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        std::memcpy(image.scanLine(y), pixels.constData() + qsizetype(y) * width * 4,
                    std::size_t(width) * 4);
    }
    return image;
}

// The file format ImageMagick recognises in a file ("PNG", "JPEG", "WEBP", ...).
inline QString magickFormatOf(const QString& path) {
    QProcess identify;
    identify.start(QStringLiteral("identify"),
                   {QStringLiteral("-format"), QStringLiteral("%m"), path + "[0]"});
    identify.waitForFinished(60000);
    return QString::fromLatin1(identify.readAllStandardOutput().trimmed());
}
