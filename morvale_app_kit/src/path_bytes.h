#pragma once

#include <QByteArray>
#include <QString>

// File names on Linux are bytes, not text: a name need not be valid UTF-8.
// Qt's own conversions (QFile::decodeName, QString::fromLocal8Bit) turn
// each byte that is not UTF-8 into U+FFFD, so such a file could not be
// opened again and a save would write another name. Paths are held as
// QString with every such byte b as the lone surrogate U+DC00 + b (b is
// 0x80..0xFF), which no valid text holds, and turned back into exactly the
// bytes they came from.

// The name's bytes as a path, each byte that is not part of valid UTF-8
// kept as U+DC80..U+DCFF.
QString pathFromBytes(const QByteArray& bytes);
// The bytes a path names: UTF-8, with the kept bytes put back.
QByteArray pathToBytes(const QString& path);
// Whether the path holds a kept byte (is no valid text).
bool pathHasKeptBytes(const QString& path);

// The session bus carries only valid UTF-8 strings: a path with kept bytes
// crosses it as a "file://" URL of its percent-encoded bytes, any other as
// it is. An absolute path never starts with "file:", so the two never meet.
QString pathForBus(const QString& path);
QString pathFromBus(const QString& text);
