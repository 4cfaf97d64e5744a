#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Picks the type to ask the clipboard for from the list it offers (one type
// per line): image/png when offered, else the first other image type.
std::optional<QString> chooseImageType(const QByteArray& offeredTypes);
