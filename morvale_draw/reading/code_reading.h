#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

// QR codes and barcodes in a picture, read offline through ZXing.
struct ReadCode {
    QString text;
    // The symbology's name ("QRCode", "Code128", ...).
    QString format;
    // Where the code is, in picture pixels.
    QRect box;
};

// Every code inside `region` of `picture` (the whole picture when the
// region is empty), light-on-dark ones too. Safe on any thread.
std::vector<ReadCode> readCodes(const QImage& picture, QRect region = {});

// The web address a code's text is, if it is one: http or https with a
// host, nothing else (no file:, javascript: or custom schemes).
std::optional<QUrl> webAddressIn(const QString& text);
