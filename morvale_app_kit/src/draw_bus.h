#pragma once

#include <QString>

// Where a running editor answers on the session bus, and the names of the
// errors it answers with. The first editor owns `service`; every editor also
// owns serviceFor(its process id), so a script can reach any of them.
namespace draw_bus {
inline const QString service = QStringLiteral("com.morvale.Draw1");
inline const QString objectPath = QStringLiteral("/com/morvale/Draw");
inline const QString interface = QStringLiteral("com.morvale.Draw1");

inline QString serviceFor(qint64 pid) {
    return service + QStringLiteral(".pid") + QString::number(pid);
}

namespace error {
inline const QString unsavedChanges = QStringLiteral("com.morvale.Draw1.Error.UnsavedChanges");
inline const QString noCanvas = QStringLiteral("com.morvale.Draw1.Error.NoCanvas");
inline const QString notDecodable = QStringLiteral("com.morvale.Draw1.Error.NotDecodable");
inline const QString noApiKey = QStringLiteral("com.morvale.Draw1.Error.NoApiKey");
inline const QString notAllowed = QStringLiteral("com.morvale.Draw1.Error.NotAllowed");
inline const QString noFile = QStringLiteral("com.morvale.Draw1.Error.NoFile");
inline const QString service = QStringLiteral("com.morvale.Draw1.Error.Service");
// The name's extension is not a format pictures are saved in (PNG, JPEG,
// WebP), or it has none.
inline const QString unsupportedFormat =
    QStringLiteral("com.morvale.Draw1.Error.UnsupportedFormat");
// A dialog of the window is open; calls that change the document wait for
// the user to answer it.
inline const QString busy = QStringLiteral("com.morvale.Draw1.Error.Busy");
// A later Open or NewCanvas replaced this Open before its picture was ready.
inline const QString superseded = QStringLiteral("com.morvale.Draw1.Error.Superseded");
} // namespace error
} // namespace draw_bus
