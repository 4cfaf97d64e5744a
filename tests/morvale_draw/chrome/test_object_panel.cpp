/*
 * Exercises ObjectPanel against an EditorScreenState that the fixture owns. Each test builds a
 * Panel, usually opens a blank canvas, adds objects through the state and calls rebuild, then
 * reads back the panel's entries, tiles and command buttons. Entries list the top-most object
 * first, and the background tile is always last. Highlight, order commands and the flatten button
 * follow state.selectedId and the selected object's type. Clicks go in through QTest, and their
 * effects are checked in the state: selection, tool, order and undo stack.
 */
#include "chrome/icon_button.h"
#include "chrome/object_panel.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"

#include <QBuffer>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

// Lets ObjectType be used as a column in the data-driven test.
Q_DECLARE_METATYPE(ObjectType)

namespace {

// Builds an opaque 6×4 PNG as the payload of image objects.
QByteArray smallPng() {
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(QColor(0, 128, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// state is declared first, so it is destroyed after window and the panel that was given it.
struct Panel {
    EditorScreenState state;
    QWidget window;
    ObjectPanel& panel = *new ObjectPanel(state, &window);

    Panel() {
        state.setUp();
        auto* row = new QVBoxLayout(&window);
        // With no margins, the panel fills a window exactly ObjectPanel::width wide.
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(&panel);
        window.resize(ObjectPanel::width, 600);
        window.show();
    }

    void openCanvas() {
        // Without a base image the panel shows only its title, as the first test checks.
        state.baseImage = Raster(50, 40, 3);
        // The synchronous rebuild means the entries exist as soon as this returns.
        state.rebuildDisplaySync();
    }

    // An image always gets the PNG bytes and a transparent colour, whatever colour is passed.
    // Every added object becomes the selection, and the rebuild shows its commands.
    DrawObjectPtr add(ObjectType type, QRgb color = palette::red, QString text = {}) {
        std::optional<QByteArray> bytes;
        if (type == ObjectType::image) {
            bytes = smallPng();
            color = palette::transparent;
        }
        auto object = std::make_shared<DrawObject>(type, QPointF(2, 2), QPointF(20, 15), color, 3.0,
                                                   std::move(text), bytes);
        state.objects.push_back(object);
        state.selectedId = object->id;
        state.rebuild();
        return object;
    }

    // Reads each entry's title property in display order, top to bottom.
    QStringList titles() const {
        QStringList shown;
        for (QWidget* entry : panel.entries()) {
            shown << entry->property("title").toString();
        }
        return shown;
    }

    // Returns null when no tile has the object's id, as for a deleted object.
    ObjectTile* tileOf(const DrawObjectPtr& object) const {
        for (QWidget* entry : panel.entries()) {
            auto* tile = qobject_cast<ObjectTile*>(entry);
            if (tile && tile->objectId() == object->id) {
                return tile;
            }
        }
        return nullptr;
    }

    QList<ObjectTile*> selectedTiles() const {
        QList<ObjectTile*> selected;
        for (QWidget* entry : panel.entries()) {
            auto* tile = qobject_cast<ObjectTile*>(entry);
            if (tile && tile->isSelected()) {
                selected << tile;
            }
        }
        return selected;
    }

    IconButton* button(const char* name) const {
        return panel.findChild<IconButton*>(QLatin1String(name));
    }

    // True only when all three buttons are visible; a warning is logged if they disagree.
    bool commandsShown() const {
        const bool front = button("moveToFrontButton")->isVisible();
        const bool back = button("moveToBackButton")->isVisible();
        const bool remove = button("deleteButton")->isVisible();
        if (front != back || back != remove) {
            qWarning("the three order buttons disagree");
        }
        return front && back && remove;
    }
};

// This is the label expected when the state has no filePath.
const QString background = QStringLiteral("Background: screenshot");

} // namespace

class TestObjectPanel : public QObject {
    Q_OBJECT
private slots:
    void withoutCanvasOnlyTheTitleShows();
    void canvasWithoutObjectsListsOnlyTheBackground();
    void listShowsTheTopMostObjectFirst();
    void selectedEntryIsHighlighted();
    void staleSelectionHighlightsNothing();
    void commandsFollowTheSelectedType_data();
    void commandsFollowTheSelectedType();
    void orderButtonsCarryTheirTooltipsAndIcons();
    void clickingAnEntrySelectsItWithTheSelectTool();
    void backgroundEntryCannotBeSelected();
    void moveToBackPutsTheEntryLastBeforeTheBackground();
    void deleteRemovesTheEntryAndTheCommands();
    void entriesKeepTheirIdentity();
    void backgroundLabelNamesTheFile_data();
    void backgroundLabelNamesTheFile();
    void imageEntryHasNoColour();
    void flattenBurnsTheImageIntoTheBackground();
};

void TestObjectPanel::withoutCanvasOnlyTheTitleShows() {
    Panel p;
    auto* title = p.panel.findChild<QLabel*>(QStringLiteral("objectPanelTitle"));
    QCOMPARE(title->text(), QStringLiteral("Objects"));
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pixelSize(), 12);
    QVERIFY(p.panel.entries().isEmpty());
    QVERIFY(!p.commandsShown());
    QVERIFY(!p.button("flattenButton")->isVisible());
}

void TestObjectPanel::canvasWithoutObjectsListsOnlyTheBackground() {
    Panel p;
    p.openCanvas();
    QCOMPARE(p.titles(), QStringList{background});
    // With no objects, the first entry is the background tile.
    auto* tile = qobject_cast<BackgroundTile*>(p.panel.entries().first());
    QVERIFY(tile);
    QCOMPARE(tile->subtitle(), QStringLiteral("Pixel tools edit this"));
}

void TestObjectPanel::listShowsTheTopMostObjectFirst() {
    Panel p;
    p.openCanvas();
    p.add(ObjectType::line, palette::red);
    p.add(ObjectType::rectangle, palette::green);
    p.add(ObjectType::text, palette::blue, QStringLiteral("Hello"));
    // The order is the reverse of insertion. Text is titled by its content, and the others by
    // colour and type.
    QCOMPARE(p.titles(), (QStringList{"Text: Hello", "Green Rectangle", "Red Line", background}));
    QCOMPARE(p.panel.entries().first()->height(), ObjectTile::height);
}

void TestObjectPanel::selectedEntryIsHighlighted() {
    Panel p;
    p.openCanvas();
    const DrawObjectPtr a = p.add(ObjectType::line);
    const DrawObjectPtr b = p.add(ObjectType::arrow);
    p.add(ObjectType::rectangle);
    // Setting the selection in the state changes nothing until rebuild runs.
    p.state.selectedId = b->id;
    p.state.rebuild();
    QCOMPARE(p.selectedTiles(), QList<ObjectTile*>{p.tileOf(b)});
    p.state.selectedId = a->id;
    p.state.rebuild();
    QCOMPARE(p.selectedTiles(), QList<ObjectTile*>{p.tileOf(a)});
    p.state.selectedId.reset();
    p.state.rebuild();
    QVERIFY(p.selectedTiles().isEmpty());
    QVERIFY(!p.commandsShown());
}

void TestObjectPanel::staleSelectionHighlightsNothing() {
    Panel p;
    p.openCanvas();
    p.add(ObjectType::line);
    const DrawObjectPtr image = p.add(ObjectType::image);
    // The image was selected, so popping it leaves selectedId naming no object.
    p.state.objects.pop_back(); // the selected id now names nothing
    p.state.rebuild();
    QVERIFY(p.selectedTiles().isEmpty());
    QVERIFY(!p.commandsShown());
    QVERIFY(!p.button("flattenButton")->isVisible());
}

void TestObjectPanel::commandsFollowTheSelectedType_data() {
    QTest::addColumn<ObjectType>("type");
    QTest::addColumn<bool>("flatten");
    QTest::newRow("line") << ObjectType::line << false;
    QTest::newRow("arrow") << ObjectType::arrow << false;
    QTest::newRow("rectangle") << ObjectType::rectangle << false;
    QTest::newRow("text") << ObjectType::text << false;
    // Only the image row expects the flatten button.
    QTest::newRow("image") << ObjectType::image << true;
}

void TestObjectPanel::commandsFollowTheSelectedType() {
    QFETCH(ObjectType, type);
    QFETCH(bool, flatten);
    Panel p;
    p.openCanvas();
    p.add(type, palette::red, QStringLiteral("label"));
    QVERIFY(p.commandsShown());
    IconButton* flattenButton = p.button("flattenButton");
    QCOMPARE(flattenButton->isVisible(), flatten);
    if (flatten) {
        QCOMPARE(flattenButton->text(), QStringLiteral("Flatten"));
        QCOMPARE(flattenButton->glyph(), QStringLiteral("layers_clear"));
        QCOMPARE(flattenButton->height(), 24);
    }
}

void TestObjectPanel::orderButtonsCarryTheirTooltipsAndIcons() {
    Panel p;
    p.openCanvas();
    p.add(ObjectType::line);
    const QList<std::tuple<const char*, QString, QString>> expected{
        {"moveToFrontButton", "Move to Front", "vertical_align_top"},
        {"moveToBackButton", "Move to Back", "vertical_align_bottom"},
        {"deleteButton", "Delete", "delete_outline"},
    };
    // The x positions must strictly increase, so the buttons sit left to right in the listed
    // order.
    int previousX = -1;
    for (const auto& [name, tooltip, glyph] : expected) {
        IconButton* button = p.button(name);
        QCOMPARE(button->toolTip(), tooltip);
        QCOMPARE(button->glyph(), glyph);
        QCOMPARE(button->size(), QSize(24, 24));
        QVERIFY(button->x() > previousX);
        previousX = button->x();
    }
}

void TestObjectPanel::clickingAnEntrySelectsItWithTheSelectTool() {
    Panel p;
    p.openCanvas();
    const DrawObjectPtr line = p.add(ObjectType::line);
    p.add(ObjectType::arrow);
    // The tool is set to draw, so the click can be shown to switch it to select.
    p.state.tool = Tool::draw;
    p.state.rebuild();

    QTest::mouseClick(p.tileOf(line), Qt::LeftButton);
    QCOMPARE(p.state.selectedId, std::optional<qint64>(line->id));
    QCOMPARE(p.state.tool, Tool::select);
    QCOMPARE(p.selectedTiles(), QList<ObjectTile*>{p.tileOf(line)});
    QVERIFY(p.commandsShown());
    // Choosing a layer is no edit.
    QVERIFY(p.state.undoStack.empty());
    QVERIFY(!p.state.unsavedChanges);
}

void TestObjectPanel::backgroundEntryCannotBeSelected() {
    Panel p;
    p.openCanvas();
    const DrawObjectPtr line = p.add(ObjectType::line);
    p.state.tool = Tool::blur;
    p.state.rebuild();
    // The last entry is the background; clicking it leaves both the selection and the tool as they
    // were.
    QTest::mouseClick(p.panel.entries().last(), Qt::LeftButton);
    QCOMPARE(p.state.selectedId, std::optional<qint64>(line->id));
    QCOMPARE(p.state.tool, Tool::blur);
}

void TestObjectPanel::moveToBackPutsTheEntryLastBeforeTheBackground() {
    Panel p;
    p.openCanvas();
    p.add(ObjectType::line, palette::red);
    p.add(ObjectType::arrow, palette::green);
    p.add(ObjectType::rectangle, palette::blue);
    // The rectangle, added last, is selected. Move to back puts it just above the background, and
    // move to front brings it back to the top. Adding objects pushes no undo step, so only the two
    // moves are on the stack.
    QTest::mouseClick(p.button("moveToBackButton"), Qt::LeftButton);
    QCOMPARE(p.titles(), (QStringList{"Green Arrow", "Red Line", "Blue Rectangle", background}));
    QTest::mouseClick(p.button("moveToFrontButton"), Qt::LeftButton);
    QCOMPARE(p.titles(), (QStringList{"Blue Rectangle", "Green Arrow", "Red Line", background}));
    QCOMPARE(p.state.undoStack.size(), std::size_t(2));
}

void TestObjectPanel::deleteRemovesTheEntryAndTheCommands() {
    Panel p;
    p.openCanvas();
    p.add(ObjectType::line, palette::red);
    p.add(ObjectType::arrow, palette::green);
    // The selected arrow is deleted, so nothing is selected and the commands hide.
    QTest::mouseClick(p.button("deleteButton"), Qt::LeftButton);
    QCOMPARE(p.titles(), (QStringList{"Red Line", background}));
    QVERIFY(!p.commandsShown());
}

void TestObjectPanel::entriesKeepTheirIdentity() {
    Panel p;
    p.openCanvas();
    const DrawObjectPtr a = p.add(ObjectType::line);
    const DrawObjectPtr b = p.add(ObjectType::arrow);
    ObjectTile* tileA = p.tileOf(a);
    ObjectTile* tileB = p.tileOf(b);

    // Pointer moves rebuild the screen all the time; the list stays as it is.
    for (int move = 0; move < 20; ++move) {
        p.state.hoverPosition = QPointF(move, move);
        p.state.rebuild();
    }
    QCOMPARE(p.tileOf(a), tileA);
    QCOMPARE(p.tileOf(b), tileB);

    // b, added last, is selected; sending it to the back puts a's tile first, while b's tile stays
    // the same object and stays selected.
    p.state.moveSelectedToBack();
    QCOMPARE(p.panel.entries().first(), static_cast<QWidget*>(tileA));
    QCOMPARE(p.tileOf(b), tileB);
    QVERIFY(tileB->isSelected());

    // Entries of objects that are gone go with them.
    p.state.deleteSelected();
    // findChildren also finds hidden widgets, so this shows b's tile was removed, not just hidden.
    QCOMPARE(p.panel.findChildren<ObjectTile*>(), QList<ObjectTile*>{tileA});
}

void TestObjectPanel::backgroundLabelNamesTheFile_data() {
    QTest::addColumn<std::optional<QString>>("path");
    QTest::addColumn<QString>("label");
    QTest::newRow("opened file") << std::optional<QString>("/Users/me/shots/a.png")
                                 << "Background: a.png";
    QTest::newRow("no file") << std::optional<QString>() << "Background: screenshot";
    QTest::newRow("bare name") << std::optional<QString>("b.png") << "Background: b.png";
}

void TestObjectPanel::backgroundLabelNamesTheFile() {
    QFETCH(std::optional<QString>, path);
    QFETCH(QString, label);
    Panel p;
    // filePath is set before openCanvas, so the first rebuild already uses it.
    p.state.filePath = path;
    p.openCanvas();
    QCOMPARE(p.titles(), QStringList{label});
}

void TestObjectPanel::imageEntryHasNoColour() {
    Panel p;
    p.openCanvas();
    // Red is passed but add replaces it with transparent, so the tile's colour has alpha 0; the
    // title comes from the text.
    const DrawObjectPtr image = p.add(ObjectType::image, palette::red, QStringLiteral("logo"));
    QCOMPARE(p.tileOf(image)->title(), QStringLiteral("Image: logo"));
    QCOMPARE(qAlpha(p.tileOf(image)->color()), 0);
}

void TestObjectPanel::flattenBurnsTheImageIntoTheBackground() {
    Panel p;
    p.openCanvas();
    p.add(ObjectType::line, palette::red);
    p.add(ObjectType::image, palette::red, QStringLiteral("logo"));
    QCOMPARE(p.titles(), (QStringList{"Image: logo", "Red Line", background}));
    QTest::mouseClick(p.button("flattenButton"), Qt::LeftButton);
    // QTRY polls in case flatten completes after the click returns. The single undo step is the
    // flatten itself.
    QTRY_COMPARE(p.titles(), (QStringList{"Red Line", background}));
    QVERIFY(!p.commandsShown());
    QVERIFY(!p.button("flattenButton")->isVisible());
    QCOMPARE(p.state.undoStack.size(), std::size_t(1));
}

QTEST_MAIN(TestObjectPanel)
#include "test_object_panel.moc"
