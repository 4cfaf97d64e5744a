/*
 * Tests ToolSidebar against a real EditorScreenState: which sections each tool shows and in what
 * order, the six colour dots and recolouring of the selected object, the sliders' orientation,
 * range and drag direction, how values are rounded for display, that dragging stores unrounded
 * sizes but whole block steps, and that settings survive tool switches. The Sidebar fixture owns
 * the state, the window and the sidebar. Its choose sets the tool, rebuilds and processes events,
 * the step every test takes before looking at widgets. Sliders are moved by the same drags a mouse
 * would make, through dragHandle.
 */
#include "chrome/color_dot.h"
#include "chrome/tool_sidebar.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"

#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <map>
#include <set>

// Needed so Tool can be a column type in QTest data.
Q_DECLARE_METATYPE(Tool)

namespace {

// Members are destroyed in reverse order, so the window, and the sidebar parented to it, go before
// the state the sidebar refers to.
struct Sidebar {
    EditorScreenState state;
    QWidget window;
    // Allocated with the window as parent, so the window deletes it.
    ToolSidebar& sidebar = *new ToolSidebar(state, &window);

    Sidebar() {
        auto* row = new QVBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(&sidebar);
        window.resize(ToolSidebar::width, 700);
        window.show();
    }

    void choose(Tool tool) {
        // The tool is set first, then rebuild makes the sidebar follow it, and processEvents
        // applies the visibility and layout changes before a test checks them.
        state.tool = tool;
        state.rebuild();
        QCoreApplication::processEvents();
    }

    // Visibility relative to the sidebar, whatever the top-level window's own state.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(&sidebar); }

    // Sorted by height, so index 0 is the dot at the top.
    QList<ColorDot*> dotsTopDown() const {
        QList<ColorDot*> dots = sidebar.findChildren<ColorDot*>();
        std::sort(dots.begin(), dots.end(),
                  [](ColorDot* a, ColorDot* b) { return a->y() < b->y(); });
        return dots;
    }
};

int yIn(QWidget* widget, QWidget* ancestor) {
    return widget->mapTo(ancestor, QPoint(0, 0)).y();
}

// Drags the handle of `slider` from its centre by `dy` pixels in small steps,
// as a user would.
void dragHandle(QSlider* slider, int dy) {
    // The handle's centre travels the height minus 16 pixels. At height 100 that is 84: the
    // minimum sits at y 92 and the maximum at y 8.
    const int span = slider->height() - 16;
    const double fraction =
        double(slider->value() - slider->minimum()) / (slider->maximum() - slider->minimum());
    // The minimum is at the bottom; the 16-pixel handle rides inside the groove.
    QPoint at(slider->width() / 2, 8 + static_cast<int>(std::lround((1 - fraction) * span)));
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
    // One-pixel steps until dy is covered; a dy of 0 only presses and releases.
    const int step = dy > 0 ? 1 : -1;
    for (int moved = 0; moved != dy; moved += step) {
        at.ry() += step;
        // Each move carries the left button as held, so the slider treats it as a drag; sendEvent
        // delivers it at once.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), slider->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

class TestToolSidebar : public QObject {
    Q_OBJECT
private slots:
    void sectionsFollowTheTool_data();
    void sectionsFollowTheTool();
    void brushSectionsStackSizeFirst();
    void sixDotsInPaletteOrderWithTheCurrentOneRinged();
    void choosingAColourRecoloursTheSelection();
    void lineToolAtStartShowsWidthThree();
    void slidersStandUpright_data();
    void slidersStandUpright();
    void valuesShowAsWholeNumbers_data();
    void valuesShowAsWholeNumbers();
    void continuousSlidersStoreUnroundedValues();
    void blockSliderGivesOnlyWholeSteps();
    void switchingToolsKeepsTheSettings();
};

void TestToolSidebar::sectionsFollowTheTool_data() {
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<bool>("color");
    QTest::addColumn<bool>("width");
    QTest::addColumn<bool>("size");
    QTest::addColumn<bool>("strength");
    QTest::addColumn<bool>("block");
    QTest::newRow("select") << Tool::select << false << false << false << false << false;
    QTest::newRow("line") << Tool::line << true << true << false << false << false;
    QTest::newRow("arrow") << Tool::arrow << true << true << false << false << false;
    QTest::newRow("rectangle") << Tool::rectangle << true << true << false << false << false;
    QTest::newRow("text") << Tool::text << true << false << false << false << false;
    QTest::newRow("draw") << Tool::draw << true << false << true << false << false;
    QTest::newRow("blur") << Tool::blur << false << false << true << true << false;
    QTest::newRow("pixelate") << Tool::pixelate << false << false << true << false << true;
    QTest::newRow("erase") << Tool::erase << false << false << true << false << false;
}

void TestToolSidebar::sectionsFollowTheTool() {
    QFETCH(Tool, tool);
    QFETCH(bool, color);
    QFETCH(bool, width);
    QFETCH(bool, size);
    QFETCH(bool, strength);
    QFETCH(bool, block);
    Sidebar s;
    // Start from a tool that shows the opposite, so every section must change.
    s.choose(tool == Tool::select ? Tool::blur : Tool::select);
    s.choose(tool);
    QCOMPARE(s.shown(s.sidebar.colorSection()), color);
    // The state's own notion of whether the tool takes a colour must match the section shown.
    QCOMPARE(s.state.usesColor(), color);
    QCOMPARE(s.shown(s.sidebar.widthSection()), width);
    QCOMPARE(s.shown(s.sidebar.sizeSection()), size);
    QCOMPARE(s.shown(s.sidebar.strengthSection()), strength);
    QCOMPARE(s.shown(s.sidebar.blockSection()), block);
}

void TestToolSidebar::brushSectionsStackSizeFirst() {
    Sidebar s;
    s.choose(Tool::blur);
    QVERIFY(yIn(s.sidebar.sizeSection(), &s.sidebar) <
            yIn(s.sidebar.strengthSection(), &s.sidebar));
    s.choose(Tool::pixelate);
    QVERIFY(yIn(s.sidebar.sizeSection(), &s.sidebar) < yIn(s.sidebar.blockSection(), &s.sidebar));
    s.choose(Tool::draw);
    QVERIFY(yIn(s.sidebar.colorSection(), &s.sidebar) < yIn(s.sidebar.sizeSection(), &s.sidebar));
}

void TestToolSidebar::sixDotsInPaletteOrderWithTheCurrentOneRinged() {
    Sidebar s;
    s.choose(Tool::line);
    const QList<ColorDot*> dots = s.dotsTopDown();
    const QList<QRgb> expected{palette::red,    palette::green, palette::blue,
                               palette::yellow, palette::black, palette::white};
    QCOMPARE(dots.size(), expected.size());
    for (int index = 0; index < dots.size(); ++index) {
        QCOMPARE(dots[index]->color(), expected[index]);
        QCOMPARE(dots[index]->size(), QSize(ToolSidebar::dotDiameter, ToolSidebar::dotDiameter));
        // At the start only the first dot, red, is the current one.
        QCOMPARE(dots[index]->isCurrent(), index == 0);
    }
    auto* label = s.sidebar.findChild<QLabel*>(QStringLiteral("colorLabel"));
    QCOMPARE(label->text(), QStringLiteral("Color"));
    QVERIFY(yIn(label, &s.sidebar) < yIn(dots.first(), &s.sidebar));
}

void TestToolSidebar::choosingAColourRecoloursTheSelection() {
    Sidebar s;
    auto arrow = std::make_shared<DrawObject>(ObjectType::arrow, QPointF(0, 0), QPointF(9, 9),
                                              palette::red, 3.0);
    s.state.objects.push_back(arrow);
    s.state.selectedId = arrow->id;
    s.choose(Tool::arrow);

    // The tool's colour for what comes next, and the selected arrow's, in
    // one history step.
    ColorDot* green = s.dotsTopDown()[1];
    QTest::mouseClick(green, Qt::LeftButton);
    QCOMPARE(s.state.color, palette::green);
    QCOMPARE(arrow->color, palette::green);
    // The tool's colour and the arrow's change in a single undo step.
    QCOMPARE(s.state.undoStack.size(), std::size_t(1));
    const QList<ColorDot*> dots = s.dotsTopDown();
    QVERIFY(dots[1]->isCurrent());
    // Exactly one dot is ringed after the change.
    QCOMPARE(std::count_if(dots.begin(), dots.end(), [](ColorDot* d) { return d->isCurrent(); }),
             1);
}

void TestToolSidebar::lineToolAtStartShowsWidthThree() {
    Sidebar s;
    s.choose(Tool::line);
    SliderSection* width = s.sidebar.widthSection();
    QCOMPARE(width->findChild<QLabel*>(QStringLiteral("widthLabel"))->text(),
             QStringLiteral("Width"));
    QCOMPARE(width->valueLabel()->text(), QStringLiteral("3"));
    QSlider* slider = width->slider();
    const double fraction =
        double(slider->value() - slider->minimum()) / (slider->maximum() - slider->minimum());
    // 3 on a scale of 1 to 20: a little above the bottom.
    QVERIFY(fraction > 0.05 && fraction < 0.15);
    QVERIFY(s.dotsTopDown().first()->isCurrent());
}

void TestToolSidebar::slidersStandUpright_data() {
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    // The minimum and maximum are in the units shown to the user; the slider's integer range may
    // be a multiple of them.
    QTest::newRow("width") << Tool::line << "width"
                           << "Width" << 1 << 20;
    QTest::newRow("size") << Tool::erase << "size"
                          << "Size" << 5 << 100;
    QTest::newRow("strength") << Tool::blur << "strength"
                              << "Strength" << 1 << 30;
    QTest::newRow("block") << Tool::pixelate << "block"
                           << "Block" << 4 << 40;
}

void TestToolSidebar::slidersStandUpright() {
    QFETCH(Tool, tool);
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    Sidebar s;
    s.choose(tool);
    auto* slider = s.sidebar.findChild<QSlider*>(name + QStringLiteral("Slider"));
    QVERIFY(slider);
    QVERIFY(slider->isVisible());
    QCOMPARE(s.sidebar.findChild<QLabel*>(name + QStringLiteral("Label"))->text(), label);
    QCOMPARE(slider->orientation(), Qt::Vertical);
    QCOMPARE(slider->height(), 100);
    // Qt puts the minimum of an upright slider at the bottom unless inverted.
    QVERIFY(!slider->invertedAppearance());
    // Slider units per shown unit. Setting 740 elsewhere in these tests stands for a width of 7.4,
    // which gives a scale of 100 for width.
    const double scale = double(slider->maximum() - slider->minimum()) / (maximum - minimum);
    // The slider's minimum divided by the scale must give the shown minimum, so the range is a
    // plain multiple with no offset.
    QCOMPARE(slider->minimum() / scale, double(minimum));
    QCOMPARE(slider->maximum() / scale, double(maximum));

    // Dragging the handle upwards raises the value.
    const int before = slider->value();
    dragHandle(slider, -30);
    QVERIFY(slider->value() > before);
}

void TestToolSidebar::valuesShowAsWholeNumbers_data() {
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    // Labels round halves up: 2.5 shows 3, 29.49 shows 29 and 57.6 shows 58.
    QTest::newRow("size 57.6") << Tool::blur << "size" << 57.6 << "58";
    QTest::newRow("size 30") << Tool::blur << "size" << 30.0 << "30";
    QTest::newRow("width 7.4") << Tool::line << "width" << 7.4 << "7";
    QTest::newRow("width 2.5 goes up") << Tool::line << "width" << 2.5 << "3";
    QTest::newRow("strength 10") << Tool::blur << "strength" << 10.0 << "10";
    QTest::newRow("strength 29.49") << Tool::blur << "strength" << 29.49 << "29";
    QTest::newRow("block 10") << Tool::pixelate << "block" << 10.0 << "10";
    QTest::newRow("block 37") << Tool::pixelate << "block" << 37.0 << "37";
}

void TestToolSidebar::valuesShowAsWholeNumbers() {
    QFETCH(Tool, tool);
    QFETCH(QString, name);
    QFETCH(double, value);
    QFETCH(QString, shown);
    Sidebar s;
    // Getters for each field, so the value can be read back after showing and compared unrounded.
    const std::map<QString, std::function<double()>> fields{
        {"size", [&] { return s.state.brushSize; }},
        {"width", [&] { return s.state.strokeWidth; }},
        {"strength", [&] { return s.state.blurStrength; }},
        {"block", [&] { return double(s.state.pixelSize); }},
    };
    // Only the named field is set; pixelSize takes the value as an int.
    s.state.brushSize = name == "size" ? value : s.state.brushSize;
    s.state.strokeWidth = name == "width" ? value : s.state.strokeWidth;
    s.state.blurStrength = name == "strength" ? value : s.state.blurStrength;
    s.state.pixelSize = name == "block" ? static_cast<int>(value) : s.state.pixelSize;
    // Chosen after setting the values, so the rebuild shows them.
    s.choose(tool);
    QCOMPARE(s.sidebar.findChild<QLabel*>(name + QStringLiteral("Value"))->text(), shown);
    // Showing a value never writes it back rounded.
    QCOMPARE(fields.at(name)(), value);
}

void TestToolSidebar::continuousSlidersStoreUnroundedValues() {
    Sidebar s;
    s.choose(Tool::line);
    QSlider* width = s.sidebar.widthSection()->slider();
    // (max−min)·64/190 is 6.4 shown units above the minimum of 1, so the width becomes 7.4
    // whatever the scale.
    width->setValue(width->minimum() + (width->maximum() - width->minimum()) * 64 / 190);
    QCOMPARE(s.state.strokeWidth, 7.4);
    QCOMPARE(s.sidebar.widthSection()->valueLabel()->text(), QStringLiteral("7"));

    // A drag stores whatever lies under the pointer, not a whole number.
    s.choose(Tool::draw);
    std::set<double> seen;
    // Records the brush size at every change the drag sends.
    QObject::connect(&s.state, &EditorScreenState::changed,
                     [&] { seen.insert(s.state.brushSize); });
    dragHandle(s.sidebar.sizeSection()->slider(), -20);
    // A 20-pixel drag must pass through more than 5 distinct sizes.
    QVERIFY(seen.size() > 5);
    QVERIFY(std::any_of(seen.begin(), seen.end(),
                        [](double size) { return size != std::floor(size); }));
    QCOMPARE(s.sidebar.sizeSection()->valueLabel()->text(),
             QString::number(static_cast<int>(std::floor(s.state.brushSize + 0.5))));
}

void TestToolSidebar::blockSliderGivesOnlyWholeSteps() {
    Sidebar s;
    s.choose(Tool::pixelate);
    QSlider* block = s.sidebar.blockSection()->slider();
    std::set<int> seen;
    QObject::connect(&s.state, &EditorScreenState::changed,
                     [&] { seen.insert(s.state.pixelSize); });
    // 120 pixels is more than the handle can travel, so the drag ends at the maximum, 40, and the
    // drag back ends at 4.
    dragHandle(block, -120);
    QCOMPARE(s.state.pixelSize, 40);
    dragHandle(block, 120);
    QCOMPARE(s.state.pixelSize, 4);
    QCOMPARE(*seen.begin(), 4);
    QCOMPARE(*seen.rbegin(), 40);
    // Every step between the ends is a whole number the slider can stop on.
    for (int value : seen) {
        QVERIFY(value >= 4 && value <= 40);
    }
    // More than 20 of the 37 whole values from 4 to 40 were stored along the way.
    QVERIFY(seen.size() > 20);
    QCOMPARE(s.sidebar.blockSection()->valueLabel()->text(), QStringLiteral("4"));

    // One single step raises the block by exactly one unit, 4 to 5.
    block->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(s.state.pixelSize, 5);
}

void TestToolSidebar::switchingToolsKeepsTheSettings() {
    Sidebar s;
    s.choose(Tool::line);
    // 740 and 5760 in slider units stand for 7.4 and 57.6.
    s.sidebar.widthSection()->slider()->setValue(740);
    s.choose(Tool::blur);
    s.sidebar.sizeSection()->slider()->setValue(5760);
    s.choose(Tool::arrow);
    QCOMPARE(s.state.strokeWidth, 7.4);
    QCOMPARE(s.sidebar.widthSection()->valueLabel()->text(), QStringLiteral("7"));
    s.choose(Tool::erase);
    QCOMPARE(s.state.brushSize, 57.6);
    QCOMPARE(s.sidebar.sizeSection()->valueLabel()->text(), QStringLiteral("58"));
    // Strength and block were never touched and still read 10.
    QCOMPARE(s.state.blurStrength, 10.0);
    QCOMPARE(s.state.pixelSize, 10);
}

QTEST_MAIN(TestToolSidebar)
#include "test_tool_sidebar.moc"
