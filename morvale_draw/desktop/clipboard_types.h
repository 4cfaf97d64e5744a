#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Picks the type to ask the clipboard for from the list it offers (one type
// per line): image/png when offered, else the first other image type.
std::optional<QString> chooseImageType(const QByteArray& offeredTypes);

// Whether the offered types include a list of files (text/uri-list), as a
// file manager's copy offers.
bool offersFileList(const QByteArray& offeredTypes);

// The local files of a text/uri-list, in order; comments, other schemes and
// blank lines are left out.
QStringList localFilesFromUriList(const QByteArray& uriList);
