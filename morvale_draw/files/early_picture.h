#pragma once

#include "files/picture_file.h"

#include <QFuture>
#include <QImage>
#include <QString>

// A picture file named on the program's command line is read, decoded and
// converted for the screen on a worker while the window and the editor come
// up; the open of that file then takes what was read instead of reading the
// file again, and shows it as soon as it is there.

// What an open of a file read: its picture, and the display copy when one
// was made with it.
struct ReadPicture {
    LoadedPicture loaded;
    QImage display;
};

namespace early_picture {

// Starts reading `path` when its first bytes are those of a PNG; any other
// file (or none) is left to the open itself. Safe to call before the
// application object exists.
void begin(const QString& path);

// The early read of `path`, handed over once; an invalid future when there
// is none for that path. Whatever was read for another path is dropped.
QFuture<ReadPicture> take(const QString& path);

} // namespace early_picture
