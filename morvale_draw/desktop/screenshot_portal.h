#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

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
    // Why no picture came, when unavailable: the bus's error or the
    // portal's refusal.
    QString failure;
};

// `interactive`: the portal lets the user pick what to take; otherwise it
// takes the whole screen at once. The request names the window it belongs
// to (portalParentWindow()), which some desktops require to ask the user.
QCoro::Task<PortalScreenshot> askScreenshotPortal(QPointer<QObject> owner, bool interactive = true);

// The portal's name for the editor's window: "x11:" and its window id in
// hexadecimal, "wayland:" and an exported handle, or empty where there is
// none. The chrome, which owns the window, provides it.
void setPortalParentWindow(std::function<QString()> provider);
QString portalParentWindow();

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
