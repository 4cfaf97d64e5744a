#pragma once

#include "desktop/frozen_screens.h"
#include "editor/region_selection.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>
#include <optional>
#include <vector>

class QScreen;
class CaptureOverlayWindow;

// The capture's selection: the frozen screens shown full screen, one window
// per monitor, dimmed outside the selection, with its size, handles, an
// accept button and a magnifier at the pointer. It holds the keyboard and
// the pointer while it is up. What the input does is RegionSelection's.
class CaptureOverlay : public QObject {
    Q_OBJECT
public:
    explicit CaptureOverlay(FrozenScreens screens, QObject* parent = nullptr);
    ~CaptureOverlay() override;

    // Puts the windows on the screen; finished() follows once the user has
    // taken a region or cancelled.
    void show();
    // The region taken, in the desktop's pixels; none when cancelled.
    const std::optional<QRect>& result() const { return result_; }
    const FrozenScreens& screens() const { return screens_; }
    RegionSelection& selection() { return selection_; }
    const std::vector<CaptureOverlayWindow*>& windows() const { return windows_; }

    void accept();
    void cancel();

    // ---- Called by the windows.
    // A desktop pixel position for a pointer at `globalLogical`.
    QPoint desktopPoint(QPointF globalLogical) const;
    // The accept button beside the selection, in the desktop's pixels at
    // `ratio` (its size follows the screen it is drawn on); null when there
    // is no selection.
    QRect acceptButton(qreal ratio) const;
    // The pointer was warped by a key to this logical global position: the
    // motion that reports it comes back rounded and must not undo the nudge.
    void warpPointerTo(QPoint desktop);
    bool isWarpEcho(QPointF globalLogical) const;
    // Repaints every window.
    void refresh();
    // The first window on screen: the keyboard and pointer are taken now.
    void windowExposed();

signals:
    void finished();

private:
    void holdInput();
    void letInputGo();

    FrozenScreens screens_;
    RegionSelection selection_;
    std::vector<CaptureOverlayWindow*> windows_;
    std::optional<QRect> result_;
    bool done_ = false;
    bool inputHeld_ = false;
    std::optional<QPoint> warpedTo_;
    int grabTries_ = 0;
};

// Shows the overlay over `screens` and waits for the user's region, in the
// desktop's pixels; none when cancelled or when `owner` goes away first.
QCoro::Task<std::optional<QRect>> pickScreenRegion(FrozenScreens screens, QPointer<QObject> owner);
