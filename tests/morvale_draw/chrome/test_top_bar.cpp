/*
 * These tests check the editor's top bar against its EditorScreenState. Each test builds the bar
 * in a window, with FakeEditorUi in place of the dialogs, then changes state fields and calls
 * rebuild, or clicks buttons, and reads the widgets back. The tests cover the order of buttons and
 * dividers, tooltips and icons, when each command is enabled, the zoom label, undo and redo, the
 * AI button with its progress spinner and spending label, the tool buttons, and how the bar wraps
 * and scrolls when narrow. Commands that go through the UI, such as open, save and new canvas,
 * take their answers from queues on the fake and record the questions it is asked; tests wait for
 * these with QTRY.
 */
#include "chrome/icon_button.h"
#include "chrome/spinner.h"
#include "chrome/top_bar.h"
#include "core/palette.h"
#include "core/shortcut_text.h"
#include "editor/editor_screen_state.h"
#include "support/fake_editor_ui.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

// Lets Tool values travel through QTest data rows.
Q_DECLARE_METATYPE(Tool)

namespace {

// A top bar on its own state, in a window wide enough for its whole row.
struct Bar {
    // Declared before state and state before window, so on destruction the window, and the bar it
    // owns, goes first, then the state, then the UI it was given.
    FakeEditorUi ui;
    EditorScreenState state;
    QWidget window;
    TopBar& bar = *new TopBar(state, &window);

    Bar() {
        state.setUi(&ui);
        state.setUp();
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(&bar);
        // The stretch keeps the bar at its own height at the top of the 200-pixel-high window;
        // narrowBarScrollsSideways checks that height exactly.
        column->addStretch(1);
        // 1700 pixels is wide enough for the whole row to sit on one line, as
        // narrowBarScrollsSideways checks.
        setWidth(1700);
        window.show();
    }

    void setWidth(int width) {
        window.resize(width, 200);
        // processEvents lets the resize reach the layout, so wrapping and scroll ranges are
        // settled before the test reads them.
        QCoreApplication::processEvents();
    }

    // Both look a child up by object name and return null if it is absent.
    IconButton* button(const QString& name) { return bar.findChild<IconButton*>(name); }
    QLabel* label(const QString& name) { return bar.findChild<QLabel*>(name); }

    void openCanvas() {
        // Gives the state a 40 by 30 picture with no file path, which enables the zoom commands
        // and Save.
        state.baseImage = Raster(40, 30, 3);
        state.rebuildDisplaySync();
    }

    // Adds a red line of width 3 and selects it. No history entry is made;
    // undoAndRedoFollowTheHistory relies on this, counting only the moves it makes.
    DrawObjectPtr addSelectedLine() {
        auto line = std::make_shared<DrawObject>(ObjectType::line, QPointF(1, 1), QPointF(20, 20),
                                                 palette::red, 3.0);
        state.objects.push_back(line);
        state.selectedId = line->id;
        state.rebuild();
        return line;
    }

    // Counts every active IconButton on the bar, not only tool buttons, so a count of 1 means no
    // other button is marked active.
    int activeToolCount() {
        int count = 0;
        for (IconButton* button : bar.findChildren<IconButton*>()) {
            count += button->isActive() ? 1 : 0;
        }
        return count;
    }
};

// For example, "Copy text" gives "toolButton_Copy text".
QString toolButtonName(const char* label) {
    return QStringLiteral("toolButton_") + QLatin1String(label);
}

void writePng(const QString& path) {
    // A 16 by 12 single-colour image, enough to be a real PNG that the open command can read.
    QImage image(16, 12, QImage::Format_RGB888);
    image.fill(QColor(10, 120, 200));
    QVERIFY(image.save(path, "PNG"));
}

} // namespace

class TestTopBar : public QObject {
    Q_OBJECT
private slots:
    void rowHoldsTheCommandsInOrder();
    void buttonsCarryTheirTooltipsAndIcons_data();
    void buttonsCarryTheirTooltipsAndIcons();
    void atStartOnlyTheAlwaysAvailableCommandsAreEnabled_data();
    void atStartOnlyTheAlwaysAvailableCommandsAreEnabled();
    void atStartSelectIsActiveAndNothingIsSpent();
    void zoomCommandsNeedAPicture();
    void saveFollowsOpenEditAndSave();
    void undoAndRedoFollowTheHistory();
    void zoomLabelShowsTheNearestWholePercentage_data();
    void zoomLabelShowsTheNearestWholePercentage();
    void zoomLabelKeepsItsWidth();
    void zoomButtonsZoomAndTheLabelFollows();
    void openAndNewCanvasButtonsRunTheirCommands();
    void aiButtonNeedsAKeyAndShowsTheEstimate();
    void aiButtonStartsTheGenerateHookOnlyWithAKey();
    void progressReplacesTheAiButtonWhileGenerating();
    void spendingShowsOnlyOnceSomethingIsSpent_data();
    void spendingShowsOnlyOnceSomethingIsSpent();
    void toolButtonSetsTheToolAndNothingElse_data();
    void toolButtonSetsTheToolAndNothingElse();
    void pressingTheActiveToolChangesNothing();
    void screenshotAndSettingsAreEnabledWithoutTheirHooks();
    void narrowBarScrollsSideways();
};

void TestTopBar::rowHoldsTheCommandsInOrder() {
    Bar b;
    auto* row = b.bar.findChild<QWidget*>(QStringLiteral("topBarRow"));
    QVERIFY(row);
    // The row's two parts, one after the other (side by side, or on two
    // rows in a narrow window).
    QList<QLayoutItem*> items;
    // Gathers the layout items of both parts in order, so the check holds whether the parts sit
    // side by side or wrapped onto two rows.
    for (const char* partName : {"topBarCommands", "topBarTools"}) {
        auto* part = row->findChild<QWidget*>(QLatin1String(partName));
        QVERIFY(part);
        for (int index = 0; index < part->layout()->count(); ++index) {
            items << part->layout()->itemAt(index);
        }
    }
    QStringList names;
    for (QLayoutItem* item : items) {
        QWidget* widget = item->widget();
        // A widget whose name ends in "Slot" holds a button and a progress indicator in one place.
        // Its direct children are listed in child order.
        if (widget && widget->objectName().endsWith(QStringLiteral("Slot"))) {
            // A button and the progress indicator that shares its place.
            for (QWidget* shared : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                names << shared->objectName();
            }
        } else if (widget) {
            // Items without a widget, such as spacers and stretches, are skipped and so are not
            // part of the expected list.
            names << widget->objectName();
        }
    }
    // All dividers share a single object name, so each one appears under that name.
    const QString divider = QStringLiteral("topBarDivider");
    const QStringList expected{
        "newCanvasButton",
        "screenshotButton",
        "openButton",
        "saveButton",
        "fileProgress", // in place of Save while a file is read or written
        "saveAsButton",
        divider,
        "zoomOutButton",
        "zoomLabel",
        "zoomInButton",
        "fitButton",
        "actualSizeButton",
        divider,
        "undoButton",
        "redoButton",
        divider,
        toolButtonName("Select"),
        toolButtonName("Line"),
        toolButtonName("Arrow"),
        toolButtonName("Rect"),
        toolButtonName("Ellipse"),
        toolButtonName("Text"),
        toolButtonName("Marker"),
        toolButtonName("Highlighter"),
        toolButtonName("Pen"),
        toolButtonName("Draw"),
        toolButtonName("Blur"),
        toolButtonName("Pixel"),
        toolButtonName("Redact"),
        toolButtonName("Erase"),
        toolButtonName("Crop"),
        toolButtonName("Copy text"),
        divider,
        "findSecretsButton",
        "readingProgress", // in place of Find secrets while text is read
        "readCodesButton",
        "readingSettingsButton",
        divider,
        "aiButton",
        "aiProgress",
        "spendingLabel",
        divider,
        "settingsButton",
    };
    QCOMPARE(names, expected);
}

void TestTopBar::buttonsCarryTheirTooltipsAndIcons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("glyph");
    QTest::addColumn<bool>("outlined");

    // Tooltips are built with commandKeyName(), so the expected text follows the platform's name
    // for the command key.
    const QString ctrl = commandKeyName();
    QTest::newRow("new") << "newCanvasButton" << ("New Canvas (" + ctrl + "+N)") << "note_add"
                         << true;
    QTest::newRow("screenshot") << "screenshotButton"
                                << "Screenshot region"
                                << "screenshot_monitor" << false;
    QTest::newRow("open") << "openButton" << ("Open Picture (" + ctrl + "+O)") << "folder_open"
                          << false;
    QTest::newRow("save") << "saveButton" << ("Save (" + ctrl + "+S)") << "save" << false;
    QTest::newRow("save as") << "saveAsButton" << ("Save As (" + ctrl + "+Shift+S)") << "save_as"
                             << false;
    QTest::newRow("zoom out") << "zoomOutButton" << ("Zoom Out (" + ctrl + "+-)") << "zoom_out"
                              << false;
    QTest::newRow("zoom in") << "zoomInButton" << ("Zoom In (" + ctrl + "+=)") << "zoom_in"
                             << false;
    QTest::newRow("fit") << "fitButton" << ("Fit to Window (" + ctrl + "+0)") << "fit_screen"
                         << false;
    QTest::newRow("actual") << "actualSizeButton" << ("Actual Size (" + ctrl + "+1)") << "crop_free"
                            << false;
    QTest::newRow("undo") << "undoButton" << ("Undo (" + ctrl + "+Z)") << "undo" << false;
    QTest::newRow("redo") << "redoButton" << ("Redo (" + ctrl + "+Shift+Z)") << "redo" << false;
    QTest::newRow("select") << toolButtonName("Select") << "Select (V)"
                            << "near_me" << false;
    QTest::newRow("line") << toolButtonName("Line") << "Line (L)"
                          << "show_chart" << false;
    QTest::newRow("arrow") << toolButtonName("Arrow") << "Arrow (A)"
                           << "arrow_right_alt" << false;
    QTest::newRow("rect") << toolButtonName("Rect") << "Rect (R)"
                          << "crop_square" << false;
    QTest::newRow("text") << toolButtonName("Text") << "Text (T)"
                          << "text_fields" << false;
    QTest::newRow("draw") << toolButtonName("Draw") << "Draw (B)"
                          << "brush" << false;
    QTest::newRow("blur") << toolButtonName("Blur") << "Blur (U)"
                          << "blur_on" << false;
    QTest::newRow("pixel") << toolButtonName("Pixel") << "Pixel (M)"
                           << "grid_view" << false;
    QTest::newRow("erase") << toolButtonName("Erase") << "Erase (W)"
                           << "auto_fix_high" << false;
    QTest::newRow("ellipse") << toolButtonName("Ellipse") << "Ellipse (E)"
                             << "radio_button_unchecked" << false;
    QTest::newRow("marker") << toolButtonName("Marker") << "Marker (N)"
                            << "looks_one" << false;
    QTest::newRow("highlighter") << toolButtonName("Highlighter") << "Highlighter (H)"
                                 << "border_color" << false;
    QTest::newRow("pen") << toolButtonName("Pen") << "Pen (P)"
                         << "gesture" << false;
    QTest::newRow("redact") << toolButtonName("Redact")
                            << "Redact (X): covers for good, cannot be reversed"
                            << "visibility_off" << false;
    QTest::newRow("crop") << toolButtonName("Crop") << "Crop (C)"
                          << "crop" << false;
    QTest::newRow("ai") << "aiButton"
                        << "AI Generate (no API key)"
                        << "auto_awesome" << false;
    QTest::newRow("settings") << "settingsButton"
                              << "Settings"
                              << "settings" << false;
}

void TestTopBar::buttonsCarryTheirTooltipsAndIcons() {
    QFETCH(QString, name);
    QFETCH(QString, tooltip);
    QFETCH(QString, glyph);
    QFETCH(bool, outlined);
    Bar b;
    IconButton* button = b.button(name);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), tooltip);
    QCOMPARE(button->glyph(), glyph);
    QCOMPARE(button->isOutlined(), outlined);
    // The buttons are icon only: no text, just a glyph.
    QVERIFY(button->text().isEmpty());
    // Every button is a square with sides of TopBar::buttonSize.
    QCOMPARE(button->size(), QSize(TopBar::buttonSize, TopBar::buttonSize));
    // Tab reaches the button; a click leaves the keyboard with the canvas.
    QCOMPARE(button->focusPolicy(), Qt::TabFocus);
}

void TestTopBar::atStartOnlyTheAlwaysAvailableCommandsAreEnabled_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("new canvas") << "newCanvasButton" << true;
    QTest::newRow("screenshot") << "screenshotButton" << true;
    QTest::newRow("open") << "openButton" << true;
    QTest::newRow("save") << "saveButton" << false;
    QTest::newRow("save as") << "saveAsButton" << false;
    QTest::newRow("zoom out") << "zoomOutButton" << false;
    QTest::newRow("zoom in") << "zoomInButton" << false;
    QTest::newRow("fit") << "fitButton" << false;
    QTest::newRow("actual size") << "actualSizeButton" << false;
    QTest::newRow("undo") << "undoButton" << false;
    QTest::newRow("redo") << "redoButton" << false;
    // Each of these tool buttons is enabled even before any picture is open.
    for (const char* tool :
         {"Select", "Line", "Arrow", "Rect", "Text", "Draw", "Blur", "Pixel", "Erase", "Crop"}) {
        QTest::newRow(tool) << toolButtonName(tool) << true;
    }
    QTest::newRow("ai") << "aiButton" << false;
    QTest::newRow("settings") << "settingsButton" << true;
}

void TestTopBar::atStartOnlyTheAlwaysAvailableCommandsAreEnabled() {
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    Bar b;
    IconButton* button = b.button(name);
    QVERIFY(button);
    // Visible because the 1700-pixel window fits the whole row.
    QVERIFY(button->isVisible());
    QCOMPARE(button->isEnabled(), enabled);
}

void TestTopBar::atStartSelectIsActiveAndNothingIsSpent() {
    Bar b;
    QCOMPARE(b.label(QStringLiteral("zoomLabel"))->text(), QStringLiteral("100%"));
    // At start the select tool is the one active button, the zoom label reads 100%, and both the
    // spending label and the AI spinner are hidden.
    QVERIFY(b.bar.toolButton(Tool::select)->isActive());
    QCOMPARE(b.activeToolCount(), 1);
    QVERIFY(!b.label(QStringLiteral("spendingLabel"))->isVisible());
    QVERIFY(!b.bar.findChild<Spinner*>(QStringLiteral("aiProgress"))->isVisible());
}

void TestTopBar::zoomCommandsNeedAPicture() {
    Bar b;
    b.openCanvas();
    for (const char* name : {"zoomOutButton", "zoomInButton", "fitButton", "actualSizeButton"}) {
        QVERIFY2(b.button(QLatin1String(name))->isEnabled(), name);
    }
    // A picture without a file is work to save; one with a file is no edit
    // and no history.
    QVERIFY(b.button(QStringLiteral("saveButton"))->isEnabled());
    // Once a file path is set and the bar is rebuilt, Save turns off; no edit has been made, so
    // Undo stays off too.
    b.state.filePath = QStringLiteral("/pictures/opened.png");
    b.state.rebuild();
    QVERIFY(!b.button(QStringLiteral("saveButton"))->isEnabled());
    QVERIFY(!b.button(QStringLiteral("undoButton"))->isEnabled());
}

void TestTopBar::saveFollowsOpenEditAndSave() {
    // The picture is written into a temporary directory that is removed when dir goes out of
    // scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("shot.png"));
    writePng(path);

    Bar b;
    IconButton* save = b.button(QStringLiteral("saveButton"));
    // Queues the path the fake returns when the open command asks for a file.
    b.ui.openPathAnswers.push_back(path);
    QTest::mouseClick(b.button(QStringLiteral("openButton")), Qt::LeftButton);
    // QTRY polls until the condition holds or a timeout passes, because the picture is read and
    // shown asynchronously.
    QTRY_VERIFY(b.state.baseImage.has_value());
    QTRY_VERIFY(!b.state.displayImage.isNull());
    // A picture freshly opened from a file has nothing to save.
    QVERIFY(!save->isEnabled());

    b.addSelectedLine();
    // Moving the selected line is an edit, which turns Save on; adding the line alone is not.
    b.state.moveSelectedToBack();
    QVERIFY(save->isEnabled());

    // Saving to the same path the picture came from clears unsavedChanges, which turns Save off
    // again.
    b.ui.savePathAnswers.push_back(path);
    QTest::mouseClick(save, Qt::LeftButton);
    QTRY_VERIFY(!b.state.unsavedChanges);
    QVERIFY(!save->isEnabled());
}

void TestTopBar::undoAndRedoFollowTheHistory() {
    Bar b;
    b.openCanvas();
    b.addSelectedLine();
    b.addSelectedLine();
    IconButton* undo = b.button(QStringLiteral("undoButton"));
    IconButton* redo = b.button(QStringLiteral("redoButton"));

    // Each move adds one history entry: three moves give an undo stack of 3, and three undos bring
    // it down to 2, 1 and then 0.
    b.state.moveSelectedToBack();
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    b.state.moveSelectedToFront();
    b.state.moveSelectedToBack();

    QTest::mouseClick(undo, Qt::LeftButton);
    QTRY_COMPARE(b.state.undoStack.size(), std::size_t(2));
    QTest::mouseClick(undo, Qt::LeftButton);
    QTRY_COMPARE(b.state.undoStack.size(), std::size_t(1));
    QVERIFY(undo->isEnabled());
    // After the first undo, Redo becomes available and Undo stays available while entries remain.
    QVERIFY(redo->isEnabled());

    QTest::mouseClick(undo, Qt::LeftButton);
    QTRY_VERIFY(b.state.undoStack.empty());
    QVERIFY(!undo->isEnabled());
    QVERIFY(redo->isEnabled());

    QTest::mouseClick(redo, Qt::LeftButton);
    // One redo takes the redo stack from 3 to 2 and brings Undo back.
    QTRY_COMPARE(b.state.redoStack.size(), std::size_t(2));
    QVERIFY(undo->isEnabled());
}

void TestTopBar::zoomLabelShowsTheNearestWholePercentage_data() {
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QString>("text");
    // 1.25 × 1.25 = 1.5625, which rounds to 156%.
    QTest::newRow("two zoom-in steps") << 1.25 * 1.25 << "156%";
    QTest::newRow("smallest") << 0.05 << "5%";
    QTest::newRow("largest") << 10.0 << "1000%";
    // 0.125 gives 12.5, and a half rounds up to 13; 0.1249 gives 12.49, which rounds down to 12.
    QTest::newRow("a half goes up") << 0.125 << "13%";
    QTest::newRow("just below a half") << 0.1249 << "12%";
    QTest::newRow("one zoom-out step") << 0.8 << "80%";
}

void TestTopBar::zoomLabelShowsTheNearestWholePercentage() {
    QFETCH(double, zoom);
    QFETCH(QString, text);
    Bar b;
    b.state.zoom = zoom;
    b.state.rebuild();
    QCOMPARE(b.label(QStringLiteral("zoomLabel"))->text(), text);
}

void TestTopBar::zoomLabelKeepsItsWidth() {
    Bar b;
    QLabel* zoomLabel = b.label(QStringLiteral("zoomLabel"));
    IconButton* zoomIn = b.button(QStringLiteral("zoomInButton"));
    // The label has a fixed width, TopBar::zoomLabelWidth, with its text centred, so the zoom-in
    // button keeps the same x from "1000%" down to "5%".
    QCOMPARE(zoomLabel->width(), TopBar::zoomLabelWidth);
    QCOMPARE(zoomLabel->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    const int before = zoomIn->x();
    b.state.zoom = 10.0;
    b.state.rebuild();
    QCoreApplication::processEvents();
    QCOMPARE(zoomIn->x(), before);
    b.state.zoom = 0.05;
    b.state.rebuild();
    QCoreApplication::processEvents();
    QCOMPARE(zoomIn->x(), before);
}

void TestTopBar::zoomButtonsZoomAndTheLabelFollows() {
    Bar b;
    b.state.baseImage = Raster(1600, 1200, 3);
    b.state.rebuildDisplaySync();
    // Tells the state its canvas area is 800 by 600, which is what fitting uses.
    b.state.onCanvasLayout(QSizeF(800, 600));
    QLabel* zoomLabel = b.label(QStringLiteral("zoomLabel"));
    IconButton* zoomIn = b.button(QStringLiteral("zoomInButton"));

    QTest::mouseClick(zoomIn, Qt::LeftButton);
    QTest::mouseClick(zoomIn, Qt::LeftButton);
    // Two zoom-in steps of 1.25 from 100% give 1.5625, shown as 156%; one zoom-out step brings it
    // back to 1.25, shown as 125%.
    QCOMPARE(zoomLabel->text(), QStringLiteral("156%"));
    QTest::mouseClick(b.button(QStringLiteral("zoomOutButton")), Qt::LeftButton);
    QCOMPARE(zoomLabel->text(), QStringLiteral("125%"));
    QTest::mouseClick(b.button(QStringLiteral("actualSizeButton")), Qt::LeftButton);
    QCOMPARE(zoomLabel->text(), QStringLiteral("100%"));
    // The 1600 by 1200 picture needs less than half its size to fit.
    QTest::mouseClick(b.button(QStringLiteral("fitButton")), Qt::LeftButton);
    QVERIFY(b.state.zoom <= 0.5);
    // Whatever fit chose, the label shows the zoom rounded to a whole percentage.
    QCOMPARE(zoomLabel->text(), QString::number(qRound(b.state.zoom * 100)) + QLatin1Char('%'));
}

void TestTopBar::openAndNewCanvasButtonsRunTheirCommands() {
    Bar b;
    // No path is queued, so the open command only records its question and nothing opens.
    QTest::mouseClick(b.button(QStringLiteral("openButton")), Qt::LeftButton);
    QTRY_COMPARE(b.ui.questions, QStringList{QStringLiteral("open")});

    b.openCanvas();
    b.addSelectedLine();
    b.state.moveSelectedToBack();
    // Unsaved work is not dropped without asking; the fake answers "cancel".
    QTest::mouseClick(b.button(QStringLiteral("newCanvasButton")), Qt::LeftButton);
    QTRY_COMPARE(b.ui.questions.size(), 2);
    QVERIFY(b.state.baseImage.has_value());

    // With true queued as the answer, the confirmation goes through. The canvas is cleared, and
    // the commands that need a picture, history or unsaved work turn off.
    b.ui.confirmAnswers.push_back(true);
    QTest::mouseClick(b.button(QStringLiteral("newCanvasButton")), Qt::LeftButton);
    QTRY_VERIFY(!b.state.baseImage.has_value());
    QVERIFY(!b.button(QStringLiteral("saveButton"))->isEnabled());
    QVERIFY(!b.button(QStringLiteral("undoButton"))->isEnabled());
    QVERIFY(!b.button(QStringLiteral("zoomInButton"))->isEnabled());
}

void TestTopBar::aiButtonNeedsAKeyAndShowsTheEstimate() {
    Bar b;
    IconButton* ai = b.button(QStringLiteral("aiButton"));
    // Without a key the button is disabled and its tooltip says why.
    QCOMPARE(ai->toolTip(), QStringLiteral("AI Generate (no API key)"));
    QVERIFY(!ai->isEnabled());

    b.state.apiKey = QStringLiteral("sk-test");
    b.state.rebuild();
    QVERIFY(ai->isEnabled());
    // With a key, the tooltip shows an estimated cost, which changes with the model and quality
    // settings below.
    QCOMPARE(ai->toolTip(), QStringLiteral("AI Generate (~$0.005)"));

    b.state.aiModel = QStringLiteral("gpt-image-1");
    b.state.aiQuality = QStringLiteral("high");
    b.state.rebuild();
    QCOMPARE(ai->toolTip(), QStringLiteral("AI Generate (~$0.167)"));

    b.state.aiModel = QStringLiteral("gpt-image-1-mini");
    b.state.aiQuality = QStringLiteral("medium");
    b.state.rebuild();
    QCOMPARE(ai->toolTip(), QStringLiteral("AI Generate (~$0.011)"));

    // Removing the key returns the button to its disabled state and its tooltip to the no-key
    // text.
    b.state.apiKey.reset();
    b.state.rebuild();
    QCOMPARE(ai->toolTip(), QStringLiteral("AI Generate (no API key)"));
    QVERIFY(!ai->isEnabled());
}

void TestTopBar::aiButtonStartsTheGenerateHookOnlyWithAKey() {
    Bar b;
    int started = 0;
    b.state.topBarCommands.showGenerateDialog = [&] { ++started; };
    IconButton* ai = b.button(QStringLiteral("aiButton"));
    // The click on the disabled button does not reach the hook.
    QTest::mouseClick(ai, Qt::LeftButton);
    QCOMPARE(started, 0);

    b.state.apiKey = QStringLiteral("sk-test");
    b.state.rebuild();
    QTest::mouseClick(ai, Qt::LeftButton);
    QCOMPARE(started, 1);
}

void TestTopBar::progressReplacesTheAiButtonWhileGenerating() {
    Bar b;
    b.state.apiKey = QStringLiteral("sk-test");
    // While generating, the spinner takes the AI button's place, with the same size, and animates;
    // it hides and stops once generating is cleared.
    b.state.generating = true;
    b.state.rebuild();
    IconButton* ai = b.button(QStringLiteral("aiButton"));
    auto* progress = b.bar.findChild<Spinner*>(QStringLiteral("aiProgress"));
    QVERIFY(!ai->isVisible());
    QVERIFY(progress->isVisible());
    QVERIFY(progress->animating());
    QCOMPARE(progress->size(), QSize(TopBar::buttonSize, TopBar::buttonSize));

    b.state.generating = false;
    b.state.rebuild();
    QVERIFY(ai->isVisible());
    QVERIFY(ai->isEnabled());
    QVERIFY(!progress->isVisible());
    QVERIFY(!progress->animating());
}

void TestTopBar::spendingShowsOnlyOnceSomethingIsSpent_data() {
    QTest::addColumn<double>("cost");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    // At zero cost the label stays hidden; any cost above zero shows it as dollars with three
    // decimals, for example 0.005 + 0.011 shown as "$0.016".
    QTest::newRow("nothing") << 0.0 << false << "";
    QTest::newRow("one medium image") << 0.011 << true << "$0.011";
    QTest::newRow("two images") << 0.005 + 0.011 << true << "$0.016";
    QTest::newRow("one high image") << 0.167 << true << "$0.167";
}

void TestTopBar::spendingShowsOnlyOnceSomethingIsSpent() {
    QFETCH(double, cost);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    Bar b;
    b.state.sessionCost = cost;
    b.state.rebuild();
    QLabel* spending = b.label(QStringLiteral("spendingLabel"));
    QCOMPARE(spending->isVisible(), shown);
    if (shown) {
        QCOMPARE(spending->text(), text);
        // The spending text is drawn at a 10-pixel font size.
        QCOMPARE(spending->font().pixelSize(), 10);
    }
}

void TestTopBar::toolButtonSetsTheToolAndNothingElse_data() {
    QTest::addColumn<Tool>("tool");
    QTest::newRow("select") << Tool::select;
    QTest::newRow("line") << Tool::line;
    QTest::newRow("arrow") << Tool::arrow;
    QTest::newRow("rectangle") << Tool::rectangle;
    QTest::newRow("text") << Tool::text;
    QTest::newRow("draw") << Tool::draw;
    QTest::newRow("blur") << Tool::blur;
    QTest::newRow("pixelate") << Tool::pixelate;
    QTest::newRow("erase") << Tool::erase;
    QTest::newRow("ellipse") << Tool::ellipse;
    QTest::newRow("marker") << Tool::marker;
    QTest::newRow("highlighter") << Tool::highlighter;
    QTest::newRow("pen") << Tool::pen;
    QTest::newRow("redact") << Tool::redact;
}

void TestTopBar::toolButtonSetsTheToolAndNothingElse() {
    QFETCH(Tool, tool);
    Bar b;
    b.openCanvas();
    const DrawObjectPtr line = b.addSelectedLine();
    // Starts from a different tool (erase, or draw when erase is the one under test), so the click
    // is a real change of tool.
    b.state.tool = tool == Tool::erase ? Tool::draw : Tool::erase;
    // The colour and drag start are set to known values, so the checks below can tell what the
    // click changed and what it left.
    b.state.color = palette::green;
    b.state.dragStart = QPointF(3, 4);
    b.state.rebuild();

    QTest::mouseClick(b.bar.toolButton(tool), Qt::LeftButton);
    QCOMPARE(b.state.tool, tool);
    QVERIFY(b.bar.toolButton(tool)->isActive());
    QCOMPARE(b.activeToolCount(), 1);
    // Switching tools keeps the selection.
    QCOMPARE(b.state.selectedId, std::optional<qint64>(line->id));
    // The colour is the new tool's own; a tool without one leaves it.
    QCOMPARE(b.state.color, toolRow(tool).shows(sidebar::color)
                                ? EditorScreenState::defaultToolColors()[std::size_t(tool)]
                                : palette::green);
    // The drag start is left as it was.
    QCOMPARE(b.state.dragStart, std::optional<QPointF>(QPointF(3, 4)));
    QVERIFY(b.state.undoStack.empty());
    // A tool change adds no history and marks no unsaved work.
    QVERIFY(!b.state.unsavedChanges);
}

void TestTopBar::pressingTheActiveToolChangesNothing() {
    Bar b;
    int rebuilds = 0;
    // Counts every changed signal, so the check below bounds how many updates the click caused.
    QObject::connect(&b.state, &EditorScreenState::changed, [&] { ++rebuilds; });
    // Select is already the active tool at start, so this click emits changed at most once.
    QTest::mouseClick(b.bar.toolButton(Tool::select), Qt::LeftButton);
    QCOMPARE(b.state.tool, Tool::select);
    QVERIFY(b.bar.toolButton(Tool::select)->isActive());
    QCOMPARE(b.activeToolCount(), 1);
    QVERIFY(rebuilds <= 1);
}

void TestTopBar::screenshotAndSettingsAreEnabledWithoutTheirHooks() {
    Bar b;
    IconButton* screenshot = b.button(QStringLiteral("screenshotButton"));
    IconButton* settings = b.button(QStringLiteral("settingsButton"));
    QVERIFY(screenshot->isEnabled());
    QVERIFY(settings->isEnabled());
    // Nothing is connected yet: pressing does nothing, and does not fail.
    QTest::mouseClick(screenshot, Qt::LeftButton);
    QTest::mouseClick(settings, Qt::LeftButton);

    QStringList called;
    // Once the hooks are set, each click calls its own hook once, in click order.
    b.state.topBarCommands.takeScreenshot = [&] { called << QStringLiteral("screenshot"); };
    b.state.topBarCommands.showSettingsDialog = [&] { called << QStringLiteral("settings"); };
    QTest::mouseClick(screenshot, Qt::LeftButton);
    QTest::mouseClick(settings, Qt::LeftButton);
    QCOMPARE(called, (QStringList{QStringLiteral("screenshot"), QStringLiteral("settings")}));
}

void TestTopBar::narrowBarScrollsSideways() {
    Bar b;
    QScrollBar* sideways = b.bar.scrollArea()->horizontalScrollBar();
    // At 1700 pixels the row fits, so the horizontal scroll bar has no range.
    QCOMPARE(sideways->maximum(), 0);
    const int wideHeight = b.bar.height();
    QCOMPARE(wideHeight, TopBar::rowHeight + 1);
    QVERIFY(!b.bar.isWrapped());

    // Narrower than the row: the tools move to a second row, nothing scrolls.
    b.setWidth(1024);
    QVERIFY(b.bar.isWrapped());
    QCOMPARE(sideways->maximum(), 0);
    QCOMPARE(b.bar.height(), 2 * TopBar::rowHeight + 1);
    IconButton* settings = b.button(QStringLiteral("settingsButton"));
    IconButton* newCanvas = b.button(QStringLiteral("newCanvasButton"));
    const QPoint firstInBar = newCanvas->mapTo(&b.bar, QPoint(0, 0));
    const QPoint settingsInBar = settings->mapTo(&b.bar, QPoint(0, 0));
    QVERIFY(settingsInBar.y() >= firstInBar.y() + TopBar::rowHeight);
    QVERIFY(settingsInBar.x() + settings->width() <= b.bar.width());
    QVERIFY(settingsInBar.y() + settings->height() <= b.bar.height());

    // Narrower than either row: the two rows scroll sideways.
    b.setWidth(400);
    QVERIFY(sideways->maximum() > 0);
    // The scroll bar gets room of its own below the full-height rows.
    QVERIFY(b.bar.height() > 2 * TopBar::rowHeight + 1);
    QCOMPARE(b.bar.scrollArea()->viewport()->height(), 2 * TopBar::rowHeight);

    // A vertical wheel movement of -240 sent to the viewport scrolls it sideways, moving the
    // scroll bar off zero.
    QWheelEvent wheel(QPointF(10, 10), b.bar.mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, -240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(b.bar.scrollArea()->viewport(), &wheel);
    QVERIFY(sideways->value() > 0);
    // Scrolled to the end, the settings button lies fully inside the bar.
    sideways->setValue(sideways->maximum());
    QCoreApplication::processEvents();
    const QPoint scrolledSettings = settings->mapTo(&b.bar, QPoint(0, 0));
    QVERIFY(scrolledSettings.x() + settings->width() <= b.bar.width());

    // Widening again brings the bar back to one row at its first height.
    b.setWidth(1700);
    QCOMPARE(b.bar.height(), wideHeight);
    QVERIFY(!b.bar.isWrapped());
}

// The .moc include is needed because the Q_OBJECT test class is declared in this .cpp file.
QTEST_MAIN(TestTopBar)
#include "test_top_bar.moc"
