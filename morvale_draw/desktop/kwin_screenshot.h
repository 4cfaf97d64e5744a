#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

// KWin's own screenshot interface (org.kde.KWin.ScreenShot2) on the session
// bus. KWin answers only programs whose desktop entry lists the interface
// under X-KDE-DBUS-Restricted-Interfaces; any other gets an error.
struct KWinScreenshot {
    enum class Answer {
        picture, // `picture` holds the whole desktop
        absent,  // no KWin on the bus
        refused  // KWin answered with an error, said in `failure`
    };
    Answer answer = Answer::absent;
    QString failure;
    QImage picture;
};

// Takes the whole desktop, at the screens' own pixel density.
QCoro::Task<KWinScreenshot> askKWinScreenshot(QPointer<QObject> owner);
