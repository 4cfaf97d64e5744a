// The sidebar for the annotation tools, and with the select tool for the
// selected object: it shows that object's colour and size and changes them,
// one history entry per change and per slider drag.
#include "chrome/color_dot.h"
#include "chrome/tool_sidebar.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/tools/tool_catalog.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

// Registers Tool and ObjectType with Qt's meta-type system so that QTest::addColumn and QFETCH can
// carry them as data-row values.
Q_DECLARE_METATYPE(Tool)
Q_DECLARE_METATYPE(ObjectType)

namespace {

// Fixture holding an editor state and a sidebar shown in a window of the sidebar's own width. The
// members are built in declaration order, so the state exists before the sidebar that reads it.
// They are destroyed in reverse order, so the window, and with it the sidebar it owns, goes before
// the state.
struct Sidebar {
    EditorScreenState state;
    QWidget window;
    // Allocated with new but parented to the window, which deletes it; the reference gives the
    // tests direct access to its sections.
    ToolSidebar& sidebar = *new ToolSidebar(state, &window);

    Sidebar() {
        // Gives the state a base picture, so the sidebar is built for an open canvas rather than
        // an empty editor.
        state.baseImage = Raster(200, 200, 3);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(&sidebar);
        window.resize(ToolSidebar::width, 900);
        // Shown so that clicks land on laid-out widgets and the sliders have real heights, which
        // dragHandle depends on.
        window.show();
    }

    // Sets the tool field directly and rebuilds, without going through chooseTool. processEvents
    // lets any queued updates reach the sidebar before a test inspects it.
    void choose(Tool tool) {
        state.tool = tool;
        state.rebuild();
        QCoreApplication::processEvents();
    }

    // Adds a red object from (10, 10) to (90, 90) with the given size, selects it, and switches to
    // the select tool. The shared pointer is returned so a test can read the changes the sidebar
    // makes to that same object.
    DrawObjectPtr select(ObjectType type, double size) {
        auto object = std::make_shared<DrawObject>(type, QPointF(10, 10), QPointF(90, 90),
                                                   palette::red, size, QStringLiteral("t"));
        state.objects.push_back(object);
        state.selectedId = object->id;
        choose(Tool::select);
        return object;
    }

    // The names of the sections shown, top down.
    QStringList shownSections() const {
        // The order here is fixed: colour first, then the sliders in the listed order, then
        // mosaic, then filled head. Every expected list in the tests must follow this order.
        QStringList names;
        if (sidebar.colorSection()->isVisibleTo(&sidebar)) {
            names << "color";
        }
        for (SliderSection* section :
             {sidebar.widthSection(), sidebar.sizeSection(), sidebar.strengthSection(),
              sidebar.blockSection(), sidebar.textSizeSection(), sidebar.markerSizeSection(),
              sidebar.highlighterWidthSection()}) {
            if (section->isVisibleTo(&sidebar)) {
                // Strips the "Section" suffix from the object name, so "widthSection" becomes
                // "width" and "highlighterWidthSection" becomes "highlighterWidth".
                names << section->objectName().chopped(int(qstrlen("Section")));
            }
        }
        if (sidebar.mosaicToggle()->isVisibleTo(&sidebar)) {
            names << "mosaic";
        }
        if (sidebar.filledHeadToggle()->isVisibleTo(&sidebar)) {
            names << "filledHead";
        }
        return names;
    }

    ColorDot* dot(const char* name) const {
        // Looks a dot up by object name, for example "colorDot_Red". The result is null if no dot
        // has that name.
        return sidebar.findChild<ColorDot*>(QStringLiteral("colorDot_") + QLatin1String(name));
    }
};

// Drags a vertical slider's handle by dy pixels: press on the handle, move one pixel at a time,
// release. A negative dy moves up, which raises the value.
void dragHandle(QSlider* slider, int dy) {
    // Allows 8 pixels at each end of the groove, leaving span pixels for the handle's travel.
    const int span = slider->height() - 16;
    const double fraction =
        double(slider->value() - slider->minimum()) / (slider->maximum() - slider->minimum());
    // The minimum value sits at the bottom (y = 8 + span) and the maximum at the top (y = 8). For
    // example, with a height of 216, span is 200, so a value halfway along lands at y = 108.
    QPoint at(slider->width() / 2, 8 + static_cast<int>(std::lround((1 - fraction) * span)));
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
    const int step = dy > 0 ? 1 : -1;
    // Stepping by ±1 until moved equals dy ends the loop for any sign of dy, and does nothing when
    // dy is 0.
    for (int moved = 0; moved != dy; moved += step) {
        at.ry() += step;
        // The moves carry Qt::LeftButton as the held button, so the slider treats them as one
        // continuous drag. sendEvent delivers each move synchronously.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), slider->mapToGlobal(QPointF(at)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &move);
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
}

} // namespace

// QTest runs every private slot as a test. Each slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestToolSidebarAnnotations : public QObject {
    Q_OBJECT
private slots:
    void sectionsOfTheAnnotationTools_data();
    void sectionsOfTheAnnotationTools();
    void sectionsOfTheSelectedObject_data();
    void sectionsOfTheSelectedObject();
    void aDotRecoloursTheSelectedObject();
    void aDotRecoloursTheSelectionUnderEveryTool_data();
    void aDotRecoloursTheSelectionUnderEveryTool();
    void switchingToolsShowsEachToolsColour();
    void theFilledHeadToggleFollowsTheSelectedArrow();
    void theToolsOwnValuesShowBesideASelectionOfAnotherKind();
    void aSliderDragResizesTheSelectionOnce();
    void mosaicToggleShowsTheBlockSize();
};

void TestToolSidebarAnnotations::sectionsOfTheAnnotationTools_data() {
    QTest::addColumn<Tool>("tool");
    QTest::addColumn<QStringList>("sections");
    QTest::newRow("ellipse") << Tool::ellipse << QStringList{"color", "width"};
    QTest::newRow("pen") << Tool::pen << QStringList{"color", "width"};
    QTest::newRow("highlighter") << Tool::highlighter << QStringList{"color", "highlighterWidth"};
    QTest::newRow("marker") << Tool::marker << QStringList{"color", "markerSize"};
    QTest::newRow("text") << Tool::text << QStringList{"color", "textSize"};
    QTest::newRow("redact") << Tool::redact << QStringList{"color", "mosaic"};
    // The tools that were there keep their sections.
    QTest::newRow("select, nothing selected") << Tool::select << QStringList{};
    QTest::newRow("arrow") << Tool::arrow << QStringList{"color", "width", "filledHead"};
    // The pixelate tool shows no colour section, only its two sliders.
    QTest::newRow("pixelate") << Tool::pixelate << QStringList{"size", "block"};
}

// Every row starts from a fresh Sidebar, so no tool's settings carry over from an earlier row.
void TestToolSidebarAnnotations::sectionsOfTheAnnotationTools() {
    QFETCH(Tool, tool);
    QFETCH(QStringList, sections);
    Sidebar s;
    s.choose(tool);
    QCOMPARE(s.shownSections(), sections);
}

void TestToolSidebarAnnotations::sectionsOfTheSelectedObject_data() {
    QTest::addColumn<ObjectType>("type");
    QTest::addColumn<QStringList>("sections");
    QTest::newRow("arrow") << ObjectType::arrow << QStringList{"color", "width", "filledHead"};
    QTest::newRow("line") << ObjectType::line << QStringList{"color", "width"};
    QTest::newRow("ellipse") << ObjectType::ellipse << QStringList{"color", "width"};
    QTest::newRow("text") << ObjectType::text << QStringList{"color", "textSize"};
    QTest::newRow("marker") << ObjectType::marker << QStringList{"color", "markerSize"};
    QTest::newRow("highlighter") << ObjectType::highlighter
                                 << QStringList{"color", "highlighterWidth"};
    QTest::newRow("redaction") << ObjectType::redact << QStringList{"color", "mosaic"};
    QTest::newRow("image") << ObjectType::image << QStringList{};
}

void TestToolSidebarAnnotations::sectionsOfTheSelectedObject() {
    QFETCH(ObjectType, type);
    QFETCH(QStringList, sections);
    Sidebar s;
    // The size 7 is passed to select; the width case in aDotRecoloursTheSelectedObject reads it
    // back as the label "7".
    s.select(type, 7);
    QCOMPARE(s.shownSections(), sections);
}

void TestToolSidebarAnnotations::aDotRecoloursTheSelectedObject() {
    Sidebar s;
    const DrawObjectPtr arrow = s.select(ObjectType::arrow, 7);
    // Red is marked because select creates the object in red.
    QVERIFY(s.dot("Red")->isCurrent());
    QCOMPARE(s.sidebar.widthSection()->valueLabel()->text(), QStringLiteral("7"));
    QTest::mouseClick(s.dot("Blue"), Qt::LeftButton);
    QCOMPARE(arrow->color, palette::blue);
    QCOMPARE(s.state.color, palette::red); // the setting for new objects stays
    // A single click on a dot leaves exactly one history entry.
    QCOMPARE(s.state.undoStack.size(), std::size_t(1));
    QVERIFY(s.dot("Blue")->isCurrent());
    QVERIFY(!s.dot("Red")->isCurrent());
}

void TestToolSidebarAnnotations::aDotRecoloursTheSelectionUnderEveryTool_data() {
    QTest::addColumn<Tool>("tool");
    // Adds one row per entry in toolCatalog, named by the row's label, so any tool added to the
    // catalog is covered here too.
    for (const ToolRow& row : toolCatalog) {
        QTest::addRow("%s", row.label) << row.tool;
    }
}

void TestToolSidebarAnnotations::aDotRecoloursTheSelectionUnderEveryTool() {
    QFETCH(Tool, tool);
    Sidebar s;
    const DrawObjectPtr text = s.select(ObjectType::text, 3);
    // chooseTool keeps selectedId, so the text object stays selected under whichever tool the row
    // names.
    s.state.chooseTool(tool);
    QCoreApplication::processEvents();
    // The colours show whatever the tool, with the selection's marked.
    QVERIFY(s.sidebar.colorSection()->isVisibleTo(&s.sidebar));
    QVERIFY(s.sidebar.textSizeSection()->isVisibleTo(&s.sidebar));
    QVERIFY(s.dot("Red")->isCurrent());
    QTest::mouseClick(s.dot("Green"), Qt::LeftButton);
    QCOMPARE(text->color, palette::green);
    QCOMPARE(s.state.undoStack.size(), std::size_t(1));
    QVERIFY(s.dot("Green")->isCurrent());
    // The text size slider changes the text, by keyboard too.
    QSlider* slider = s.sidebar.textSizeSection()->slider();
    slider->setFocus(Qt::TabFocusReason);
    // PageUp moves the slider by one page step from the text's size of 3. The expected 49 follows
    // from that slider's range and step, and both the object and the label show it.
    QTest::keyClick(slider, Qt::Key_PageUp);
    QCOMPARE(text->fontSize, 49.0);
    QCOMPARE(s.sidebar.textSizeSection()->valueLabel()->text(), QStringLiteral("49"));
    // The colour change and the size change each leave their own entry, two in all.
    QCOMPARE(s.state.undoStack.size(), std::size_t(2));
}

// Each tool keeps its own colour. Clicking blue with nothing selected changes only the arrow
// tool's setting, which is still there after a visit to the marker. No object changes, so nothing
// goes into history.
void TestToolSidebarAnnotations::switchingToolsShowsEachToolsColour() {
    Sidebar s;
    s.state.chooseTool(Tool::highlighter);
    QCoreApplication::processEvents();
    QVERIFY(s.dot("Yellow")->isCurrent());
    s.state.chooseTool(Tool::arrow);
    QCoreApplication::processEvents();
    QVERIFY(s.dot("Red")->isCurrent());
    QTest::mouseClick(s.dot("Blue"), Qt::LeftButton);
    s.state.chooseTool(Tool::marker);
    QCoreApplication::processEvents();
    QVERIFY(s.dot("Red")->isCurrent());
    s.state.chooseTool(Tool::arrow);
    QCoreApplication::processEvents();
    QVERIFY(s.dot("Blue")->isCurrent());
    QVERIFY(s.state.undoStack.empty());
}

void TestToolSidebarAnnotations::theFilledHeadToggleFollowsTheSelectedArrow() {
    Sidebar s;
    s.state.chooseTool(Tool::arrow);
    QCoreApplication::processEvents();
    QTest::mouseClick(s.sidebar.filledHeadToggle(), Qt::LeftButton);
    // With nothing selected, the toggle writes the arrow tool's own setting.
    QVERIFY(s.state.annotations().arrowFilled);
    QVERIFY(s.sidebar.filledHeadToggle()->isChecked());
    // An open arrow selected: the toggle shows and changes it.
    const DrawObjectPtr arrow = s.select(ObjectType::arrow, 3);
    // The new arrow object's head is open, so the toggle now shows unchecked even though the
    // tool's setting is filled.
    QVERIFY(!s.sidebar.filledHeadToggle()->isChecked());
    QTest::mouseClick(s.sidebar.filledHeadToggle(), Qt::LeftButton);
    QVERIFY(arrow->filledHead);
    QCOMPARE(s.state.undoStack.size(), std::size_t(1));
    QVERIFY(s.sidebar.filledHeadToggle()->isChecked());
}

void TestToolSidebarAnnotations::theToolsOwnValuesShowBesideASelectionOfAnotherKind() {
    Sidebar s;
    s.state.annotations().redactMosaic = true;
    s.state.pixelSize = 12;
    // The values are set before the selection, so they are what the redact tool shows once it is
    // chosen.
    const DrawObjectPtr arrow = s.select(ObjectType::arrow, 7);
    s.state.chooseTool(Tool::redact);
    QCoreApplication::processEvents();
    // The sections are the selected arrow's (colour, width, filled head) plus the redact tool's
    // block size and mosaic; block shows because mosaic is on.
    QCOMPARE(s.shownSections(), (QStringList{"color", "width", "block", "mosaic", "filledHead"}));
    QVERIFY(s.sidebar.mosaicToggle()->isChecked());
    QCOMPARE(s.sidebar.blockSection()->valueLabel()->text(), QStringLiteral("12"));
    QCOMPARE(s.sidebar.widthSection()->valueLabel()->text(), QStringLiteral("7"));
    // The block size is the redaction tool's: the arrow has none.
    s.sidebar.blockSection()->slider()->setValue(20);
    QCOMPARE(s.state.pixelSize, 20);
    QCOMPARE(arrow->size, 7.0);
    // Changing a tool setting adds no history entry.
    QVERIFY(s.state.undoStack.empty());
}

void TestToolSidebarAnnotations::aSliderDragResizesTheSelectionOnce() {
    Sidebar s;
    // The selected marker starts at size 44, the same as the marker tool's own size, so the check
    // that 44 is unchanged shows the tool was left alone.
    const DrawObjectPtr marker = s.select(ObjectType::marker, 44);
    QSlider* slider = s.sidebar.markerSizeSection()->slider();
    // Drags up 30 pixels; every step changes the marker, yet the whole drag adds just one history
    // entry.
    dragHandle(slider, -30);
    QVERIFY2(marker->size > 50, qPrintable(QString::number(marker->size)));
    QCOMPARE(s.state.annotations().markerSize, 44.0);
    QCOMPARE(s.state.undoStack.size(), std::size_t(1));
    dragHandle(slider, 10);
    QCOMPARE(s.state.undoStack.size(), std::size_t(2));
    // The label rounds half up, for example 52.5 becomes "53".
    QCOMPARE(s.sidebar.markerSizeSection()->valueLabel()->text(),
             QString::number(std::floor(marker->size + 0.5)));
}

void TestToolSidebarAnnotations::mosaicToggleShowsTheBlockSize() {
    Sidebar s;
    s.choose(Tool::redact);
    // Turning mosaic on brings the block-size slider into view, between the colour section and the
    // toggle.
    QTest::mouseClick(s.sidebar.mosaicToggle(), Qt::LeftButton);
    QVERIFY(s.state.annotations().redactMosaic);
    QCOMPARE(s.shownSections(), (QStringList{"color", "block", "mosaic"}));
    QVERIFY(s.sidebar.mosaicToggle()->isChecked());
    QTest::mouseClick(s.sidebar.mosaicToggle(), Qt::LeftButton);
    QVERIFY(!s.state.annotations().redactMosaic);
    // Both toggles were tool settings, so history stays empty.
    QVERIFY(s.state.undoStack.empty());
}

// QTEST_MAIN creates the application object and runs every slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestToolSidebarAnnotations)
#include "test_tool_sidebar_annotations.moc"
