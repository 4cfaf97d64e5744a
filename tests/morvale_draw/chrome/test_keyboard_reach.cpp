// Everything in the chrome is reachable from the keyboard, and shows where
// the keyboard is: Tab walks the top bar's buttons, each with a visible ring;
// shortcuts still act from there, and Escape goes back to the canvas. The
// cards' buttons show a clear ring on the dark theme too.
#include "chrome/canvas_area.h"
#include "chrome/color_dot.h"
#include "chrome/dialogs.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/object_panel.h"
#include "chrome/theme.h"
#include "chrome/tool_sidebar.h"
#include "chrome/top_bar.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "support/raster_fixtures.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How many pixels of `after` are close to `color` where `before` was not.
int newPixelsOf(const QImage& before, const QImage& after, QColor color) {
    // Only the area both images share is scanned, so images of different sizes never index out of
    // range. A pixel counts when each channel of `after` is within 39 of `color` and its raw value
    // differs from `before`. Example: for color (230,230,230), an after pixel (200,210,240) that
    // changed counts, but (180,230,230) does not, because 50 is not below 40.
    int count = 0;
    for (int y = 0; y < std::min(before.height(), after.height()); ++y) {
        for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
            const QColor now = after.pixelColor(x, y);
            const bool close = std::abs(now.red() - color.red()) < 40 &&
                               std::abs(now.green() - color.green()) < 40 &&
                               std::abs(now.blue() - color.blue()) < 40;
            // The bool adds 0 or 1; comparing raw QRgb values means a change in alpha alone also
            // counts as changed.
            count += close && before.pixel(x, y) != after.pixel(x, y);
        }
    }
    return count;
}

// Every key press below is sent to whatever this returns, so each one lands where the keyboard is
// at that moment, as it would for a person typing.
QWidget* focused() {
    return QApplication::focusWidget();
}

} // namespace

// Each slot starts from a fresh editor that init builds and cleanup tears down.
class TestKeyboardReach : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void tabReachesEveryTopBarButtonWithARing();
    void shortcutsActFromTheTopBarAndEscapeReturns();
    void cardButtonsShowAClearRing();
    void tabReachesTheSidebarAndTheObjectList();

private:
    // cleanup resets window_ before directory_, so the editor is gone before the folder holding
    // its picture is removed.
    std::unique_ptr<QTemporaryDir> directory_;
    std::unique_ptr<QMainWindow> window_;
    // Points into the editor of the current window; it is only meaningful between init and
    // cleanup.
    DrawApp* app_ = nullptr;
};

// Writes a 300×200 white PNG into a fresh temporary folder, opens it in a 1400×800 window and
// waits until it is displayed. It then adds one red line and waits for the canvas view to hold
// focus, which is where every slot starts.
void TestKeyboardReach::init() {
    directory_ = std::make_unique<QTemporaryDir>();
    const QString picture = directory_->filePath(QStringLiteral("a.png"));
    QFile file(picture);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(solidPng({300, 200}, Qt::white));
    file.close();
    window_ = std::make_unique<QMainWindow>();
    app_ = new DrawApp(*window_, {picture});
    window_->resize(1400, 800);
    window_->show();
    // Key and focus events only reach the widgets of the active window, so nothing below can run
    // until this holds.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    EditorScreenState& state = app_->screen()->state();
    // QTRY polls until the opened picture has become the display image; until then the screen is
    // not ready for input.
    QTRY_VERIFY(!state.displayImage.isNull());
    // One undoable line, so that Undo is enabled and Ctrl+Z shows.
    state.pushUndo();
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(5, 5),
                                                         QPointF(90, 90), palette::red, 3.0));
    state.unsavedChanges = true;
    state.rebuild();
    // The Tab walks start from the canvas view and end when focus comes back to it.
    QTRY_COMPARE(focused(), static_cast<QWidget*>(app_->screen()->canvasArea()->view()));
}

void TestKeyboardReach::cleanup() {
    window_.reset();
    directory_.reset();
}

// Presses Tab up to 100 times from the canvas. Each time an IconButton takes focus, it is grabbed
// with and without focus, and more than 40 new pixels near theme::onSurface must appear. The walk
// stops on returning to the canvas, and every visible, enabled top-bar button must have been
// reached.
void TestKeyboardReach::tabReachesEveryTopBarButtonWithARing() {
    QSet<IconButton*> reached;
    int presses = 0;
    for (; presses < 100; ++presses) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        if (auto* button = qobject_cast<IconButton*>(focused())) {
            // The ring: new light pixels inside the button's box.
            const QImage ringed = button->grab().toImage();
            // Grabbing after clearFocus gives the same button without its ring. Focus is then
            // given back with TabFocusReason, so the next Tab moves on from this button.
            button->clearFocus();
            const QImage plain = button->grab().toImage();
            button->setFocus(Qt::TabFocusReason);
            QVERIFY2(newPixelsOf(plain, ringed, theme::onSurface) > 40,
                     qPrintable(button->objectName()));
            reached << button;
        }
        if (focused() == app_->screen()->canvasArea()->view()) {
            break;
        }
    }
    // Reaching 100 presses means the walk ran out before returning, so focus is caught in a loop
    // elsewhere.
    QVERIFY2(presses < 100, "Tab never came back to the canvas");
    // Hidden or disabled buttons cannot take Tab focus, so only visible, enabled ones are
    // required.
    for (IconButton* button : app_->screen()->topBar()->findChildren<IconButton*>()) {
        if (button->isVisible() && button->isEnabled()) {
            QVERIFY2(reached.contains(button), qPrintable(button->objectName()));
        }
    }
    // Shift+Tab walks back the other way.
    QTest::keyClick(focused(), Qt::Key_Backtab);
    // Passes when Backtab leaves focus on a button already reached, or anywhere other than the
    // canvas.
    QVERIFY(reached.contains(qobject_cast<IconButton*>(focused())) ||
            focused() != app_->screen()->canvasArea()->view());
}

void TestKeyboardReach::shortcutsActFromTheTopBarAndEscapeReturns() {
    EditorScreenState& state = app_->screen()->state();
    auto* undo = window_->findChild<IconButton*>(QStringLiteral("undoButton"));
    // This check guards the loop below, which has no press limit and ends only once the undo
    // button takes focus.
    QVERIFY(undo && undo->isEnabled());
    while (focused() != undo) {
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    // Ctrl+Z and Ctrl+Y act while a button has the keyboard.
    QTest::keyClick(focused(), Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z removes the single line added in init, and Ctrl+Y restores it, hence the count of
    // one.
    QTRY_VERIFY(state.objects.empty());
    QTest::keyClick(focused(), Qt::Key_Y, Qt::ControlModifier);
    QTRY_COMPARE(state.objects.size(), std::size_t(1));
    // Space presses the focused button.
    auto* zoomIn = window_->findChild<IconButton*>(QStringLiteral("zoomInButton"));
    // Focus is set directly with TabFocusReason, as if Tab had brought it there.
    zoomIn->setFocus(Qt::TabFocusReason);
    // The zoom is read first, so the Space press can be shown by a strict increase.
    const double zoom = state.zoom;
    QTest::keyClick(focused(), Qt::Key_Space);
    QTRY_VERIFY(state.zoom > zoom);
    // Escape from a top-bar button hands the keyboard straight back to the canvas view.
    QTest::keyClick(focused(), Qt::Key_Escape);
    QCOMPARE(focused(), static_cast<QWidget*>(app_->screen()->canvasArea()->view()));
}

// Opens a ConfirmDialog on the editor screen and checks both its buttons. The top-centre pixel
// must change grey level by more than 80 when focused. The pixel at (1,1) must differ from the
// ring's colour by more than 50 in some channel.
void TestKeyboardReach::cardButtonsShowAClearRing() {
    auto* card = new ConfirmDialog(QStringLiteral("Title"), QStringLiteral("Body"),
                                   QStringLiteral("Cancel"), QStringLiteral("Go"), app_->screen());
    card->open();
    for (const char* name : {"cancelButton", "acceptButton"}) {
        auto* button = card->findChild<QPushButton*>(QLatin1String(name));
        button->setFocus(Qt::TabFocusReason);
        // processEvents lets the focus change repaint before the grab.
        QApplication::processEvents();
        const QImage ringed = button->grab().toImage();
        // The middle of the top row lies on the 2-pixel ring when the button is focused.
        const QRgb ringPixel = ringed.pixel(ringed.width() / 2, 0);
        button->clearFocus();
        // Focus moves to the card itself, so the button is grabbed unfocused while the card stays
        // open.
        card->setFocus();
        QApplication::processEvents();
        const QImage plain = button->grab().toImage();
        // Equal sizes let the same coordinates be compared in both grabs.
        QCOMPARE(ringed.size(), plain.size());
        // A 2-pixel ring along the edge, far from what is there without it.
        const QRgb plainPixel = plain.pixel(plain.width() / 2, 0);
        // Example: a ring at grey 255 over a plain edge at grey 100 gives 155 and passes; over a
        // plain edge at grey 200 it gives 55 and fails.
        const int contrast = std::abs(qGray(ringPixel) - qGray(plainPixel));
        QVERIFY2(contrast > 80,
                 qPrintable(QStringLiteral("%1: contrast %2").arg(name).arg(contrast)));
        // The ring follows the rounded shape: the box's corner lies outside it.
        const QRgb corner = ringed.pixel(1, 1);
        // Takes the largest per-channel difference. A ring running square into the corner would
        // leave (1,1) the ring's colour, with a difference near 0.
        const int cornerContrast = std::max({std::abs(qRed(corner) - qRed(ringPixel)),
                                             std::abs(qGreen(corner) - qGreen(ringPixel)),
                                             std::abs(qBlue(corner) - qBlue(ringPixel))});
        QVERIFY2(cornerContrast > 50,
                 qPrintable(QStringLiteral("%1: square corner").arg(name)));
    }
    // The card is closed with reject before it is deleted.
    card->reject();
    delete card;
}

// Tab goes from the canvas through the object list, the top bar and the
// sidebar's swatches, sliders and toggles, back to the canvas; each shows a
// ring, and Space acts on it.
void TestKeyboardReach::tabReachesTheSidebarAndTheObjectList() {
    // The checks below expect the arrow tool's sidebar controls, such as its filled-head toggle.
    EditorScreenState& state = app_->screen()->state();
    state.chooseTool(Tool::arrow);
    auto* sidebar = app_->screen()->findChild<ToolSidebar*>();
    auto* panel = app_->screen()->findChild<ObjectPanel*>();
    QVERIFY(sidebar && panel);
    QWidget* canvas = app_->screen()->canvasArea()->view();
    // The canvas is tested before the containers. Any widget outside the named regions is reported
    // by its object name, so a stray stop shows up by name in the compared list.
    auto regionOf = [&](QWidget* widget) -> QString {
        if (!widget) {
            return QStringLiteral("nothing");
        }
        if (widget == canvas) {
            return QStringLiteral("canvas");
        }
        if (sidebar->isAncestorOf(widget)) {
            return QStringLiteral("sidebar");
        }
        if (panel->isAncestorOf(widget)) {
            return QStringLiteral("objects");
        }
        if (app_->screen()->topBar()->isAncestorOf(widget)) {
            return QStringLiteral("topBar");
        }
        return widget->objectName();
    };
    // A region is only appended when it differs from the last one, so runs of widgets in one
    // region collapse. Example: canvas, tile, undo, redo, red dot, canvas gives canvas, objects,
    // topBar, sidebar, canvas.
    QStringList regions{QStringLiteral("canvas")};
    QList<QWidget*> reached;
    int presses = 0;
    for (; presses < 100; ++presses) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        reached << focused();
        const QString region = regionOf(focused());
        if (regions.back() != region) {
            regions << region;
        }
        if (focused() == canvas) {
            break;
        }
    }
    QVERIFY2(presses < 100, "Tab never came back to the canvas");
    // A region visited twice, a different order or a stray widget all change this list.
    QCOMPARE(regions, (QStringList{"canvas", "objects", "topBar", "sidebar", "canvas"}));
    // Every palette colour has a swatch named colorDot_ followed by its name, and each must have
    // taken focus during the walk.
    for (const auto& named : palette::colors) {
        auto* dot =
            sidebar->findChild<ColorDot*>(QStringLiteral("colorDot_") + QLatin1String(named.name));
        QVERIFY2(reached.contains(static_cast<QWidget*>(dot)), named.name);
    }
    QVERIFY(reached.contains(static_cast<QWidget*>(sidebar->widthSection()->slider())));
    QVERIFY(reached.contains(static_cast<QWidget*>(sidebar->filledHeadToggle())));
    // This is the tile of the line added in init.
    auto* tile = panel->findChild<ObjectTile*>(QStringLiteral("objectTile"));
    QVERIFY(reached.contains(static_cast<QWidget*>(tile)));

    // Each shows a ring where the keyboard is.
    const QList<QWidget*> withRings{sidebar->findChild<ColorDot*>(QStringLiteral("colorDot_Green")),
                                    sidebar->widthSection()->slider(), tile};
    for (QWidget* widget : withRings) {
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        const QImage ringed = widget->grab().toImage();
        widget->clearFocus();
        QApplication::processEvents();
        const QImage plain = widget->grab().toImage();
        // The threshold here is 20, lower than the top bar's 40.
        QVERIFY2(newPixelsOf(plain, ringed, theme::onSurface) > 20,
                 qPrintable(widget->objectName()));
    }

    // Space on a swatch chooses its colour; on an entry, selects its object.
    auto* green = sidebar->findChild<ColorDot*>(QStringLiteral("colorDot_Green"));
    green->setFocus(Qt::TabFocusReason);
    // Space on a swatch changes the colour without selecting anything.
    QTest::keyClick(green, Qt::Key_Space);
    QCOMPARE(state.color, palette::green);
    QVERIFY(!state.selectedId);
    tile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tile, Qt::Key_Space);
    // Space on the tile selects the only object and switches to the select tool, and focus stays
    // on the tile afterwards.
    QCOMPARE(state.selectedId, std::optional<qint64>(state.objects.front()->id));
    QCOMPARE(state.tool, Tool::select);
    QVERIFY(tile->hasFocus());
}

QTEST_MAIN(TestKeyboardReach)
#include "test_keyboard_reach.moc"
