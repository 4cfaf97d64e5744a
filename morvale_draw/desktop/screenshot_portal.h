#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// The desktop's Screenshot portal (org.freedesktop.portal.Screenshot) on the
// session bus: an interactive capture where the user picks the region, or
// the whole screen at once.
struct PortalScreenshot {
    enum class Answer {
        picture,    // `file` holds the local file the portal wrote
        cancelled,  // the user cancelled; or the owner went away
        unavailable // no portal answered, or it could not take one
    };
    Answer answer = Answer::unavailable;
    QString file;
};

QCoro::Task<PortalScreenshot> askScreenshotPortal(QPointer<QObject> owner, bool interactive = true);

// Receives the portal's Response signal for one request, remembering it in
// case it comes before anyone waits.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool answered = false;
    uint code = 2;
    QVariantMap results;

public slots:
    void onResponse(uint response, const QVariantMap& values);

signals:
    void responded();
};
