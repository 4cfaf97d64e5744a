#pragma once

#include "chrome/canvas_area.h"
#include "support/command_effects.h"

#include <QHBoxLayout>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <memory>

// A window holding a canvas area of exactly CommandFixture::areaSize beside a
// plain side panel (where the pointer goes to leave the canvas), shown on
// screen, over an editor with a white picture that has a red block at image
// (100..149, 80..119).
struct CanvasWindow : CommandFixture {
    std::unique_ptr<QWidget> window;
    QWidget* side = nullptr;
    CanvasArea* area = nullptr;

    static constexpr QRect redBlock{100, 80, 50, 40};

    CanvasWindow() {
        state.displayImage.fill(Qt::white);
        for (int y = redBlock.top(); y <= redBlock.bottom(); ++y) {
            for (int x = redBlock.left(); x <= redBlock.right(); ++x) {
                state.displayImage.setPixel(x, y, 0xFFFF0000);
            }
        }
        window = std::make_unique<QWidget>();
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        side = new QWidget(window.get());
        side->setFixedWidth(60);
        area = new CanvasArea(state, window.get());
        area->setFixedSize(areaSize.toSize());
        row->addWidget(side);
        row->addWidget(area);
    }

    bool show() {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()) ||
            !QTest::qWaitForWindowActive(window.get())) {
            return false;
        }
        // Below 100 % the first frame asks for the picture's reduced copies;
        // the frames a test looks at are drawn from them.
        if (state.zoom < 1 && !state.displayImage.isNull()) {
            if (!QTest::qWaitFor([this] { return state.displayLevels->version() > 0; }, 10000)) {
                return false;
            }
            view()->repaint();
        }
        return true;
    }

    CanvasView* view() const { return area->view(); }
    QWindow* handle() const { return window->windowHandle(); }

    // Where an image point is, in the window's coordinates.
    QPoint at(QPointF imagePoint) const {
        const QPointF inView =
            imagePoint * state.viewTransform->scale() + state.viewTransform->translation();
        return view()->mapTo(window.get(), inView.toPoint());
    }
    QPoint inView(QPoint windowPoint) const { return view()->mapFrom(window.get(), windowPoint); }

    // A left-button drag through the window, in a few steps.
    void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(handle(), button, {}, from);
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(handle(), from + (to - from) * step / 4);
        }
        QTest::mouseRelease(handle(), button, {}, to);
    }

    // The colour the view shows at one of its logical points.
    QRgb shownAt(QPoint viewPoint) const {
        const QImage frame = view()->grab().toImage();
        const qreal ratio = frame.devicePixelRatio();
        const QPoint device(qRound((viewPoint.x() + 0.5) * ratio - 0.5),
                            qRound((viewPoint.y() + 0.5) * ratio - 0.5));
        return frame.pixel(device) | 0xFF000000;
    }
};
