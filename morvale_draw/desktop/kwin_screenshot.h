#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

// KWin's own screenshot interface (org.kde.KWin.ScreenShot2) on the session
// bus. KWin answers only programs whose desktop entry lists the interface
// under X-KDE-DBUS-Restricted-Interfaces; any other gets an error.
struct KWinScreenshot {
    enum class Answer {
        picture, // the file holds the whole desktop as PNG
        absent,  // no KWin on the bus
        refused  // KWin answered with an error, said in `failure`
    };
    Answer answer = Answer::absent;
    QString failure;
};

// Takes the whole desktop, at the screens' own pixel density, into the
// existing file at `path`.
QCoro::Task<KWinScreenshot> askKWinScreenshot(QString path, QPointer<QObject> owner);
