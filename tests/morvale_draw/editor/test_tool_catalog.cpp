// The tool catalog: every tool has its letter, icon, label and remembered
// name, and a tool chosen is the tool the next run starts with, through the
// real preference file.
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "editor/remembered_settings.h"
#include "editor/tools/tool_catalog.h"

#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Registration lets Tool serve as a QTest data column.
Q_DECLARE_METATYPE(Tool)

class TestToolCatalog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyToolHasItsRow_data();
    void everyToolHasItsRow();
    void rowsAreDistinct();
    void aChosenToolIsTheToolOfTheNextRun_data();
    void aChosenToolIsTheToolOfTheNextRun();
    void anUnknownStoredNameLeavesSelect();
    void eachToolsColourIsItsColourInTheNextRun();
    void theOldSharedColourSeedsEveryToolButTheHighlighter();

private:
    void addToolRows();
    QString preferenceFile() const;
    QTemporaryDir config_;
};

// Every test in this class reads and writes one preference file inside config_, so later tests see
// what earlier ones left unless they remove it.
void TestToolCatalog::initTestCase() {
    QVERIFY(config_.isValid());
    // Before the first QSettings of this process: the store lives here.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
}

// The INI file the tests inspect and overwrite directly with QSettings, located under the
// temporary XDG_CONFIG_HOME.
QString TestToolCatalog::preferenceFile() const {
    return config_.filePath(QStringLiteral("morvale/morvale-draw.conf"));
}

// Casting each value from 0 to toolCount - 1 to Tool covers every tool only while the enum's
// values run contiguously from 0; each row is named by the tool's label.
void TestToolCatalog::addToolRows() {
    QTest::addColumn<Tool>("tool");
    for (std::size_t value = 0; value < toolCount; ++value) {
        const Tool tool = Tool(value);
        QTest::addRow("%s", toolRow(tool).label) << tool;
    }
}

void TestToolCatalog::everyToolHasItsRow_data() {
    addToolRows();
}

// Each row is checked for round trips: letter to tool through toolForKey and remembered name to
// tool through toolNamed, plus a tooltip that starts with the label and holds the letter in
// brackets.
void TestToolCatalog::everyToolHasItsRow() {
    QFETCH(Tool, tool);
    const ToolRow& row = toolRow(tool);
    QCOMPARE(row.tool, tool);
    QVERIFY(row.letter >= 'A' && row.letter <= 'Z');
    QCOMPARE(toolForKey(row.letter), std::optional<Tool>(tool));
    // Each text field must be a non-null, non-empty C string.
    QVERIFY(row.icon && *row.icon);
    QVERIFY(row.label && *row.label);
    QVERIFY(row.tooltip().startsWith(QLatin1String(row.label)));
    QVERIFY(row.tooltip().contains(QStringLiteral("(%1)").arg(QLatin1Char(row.letter))));
    QVERIFY(row.rememberedName && *row.rememberedName);
    QCOMPARE(toolNamed(QLatin1String(row.rememberedName)), std::optional<Tool>(tool));
    QVERIFY(row.behaviour);
    // A tool that makes a kind is the one the sidebar follows for it.
    if (row.makes) {
        // rowMaking must return this very catalog entry, compared by address.
        QCOMPARE(rowMaking(*row.makes), &row);
    }
}

// Collecting each field into a set and comparing the set sizes with toolCount shows that no two
// tools share a letter, icon, label or remembered name.
void TestToolCatalog::rowsAreDistinct() {
    QSet<char> letters;
    QSet<QString> icons;
    QSet<QString> labels;
    QSet<QString> names;
    for (const ToolRow& row : toolCatalog) {
        letters.insert(row.letter);
        icons.insert(QLatin1String(row.icon));
        labels.insert(QLatin1String(row.label));
        names.insert(QLatin1String(row.rememberedName));
    }
    const auto count = qsizetype(toolCount);
    QCOMPARE(qsizetype(toolCatalog.size()), count);
    QCOMPARE(letters.size(), count);
    QCOMPARE(icons.size(), count);
    QCOMPARE(labels.size(), count);
    QCOMPARE(names.size(), count);
}

void TestToolCatalog::aChosenToolIsTheToolOfTheNextRun_data() {
    addToolRows();
}

void TestToolCatalog::aChosenToolIsTheToolOfTheNextRun() {
    QFETCH(Tool, tool);
    // Another tool first, so that the file changes for every row.
    const Tool other = tool == Tool::select ? Tool::draw : Tool::select;
    {
        EditorScreenState first;
        new RememberedSettings(first);
        first.chooseTool(other);
        first.chooseTool(tool);
    }
    QSettings stored(preferenceFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("editor/tool")).toString(),
             QLatin1String(toolRow(tool).rememberedName));

    // A fresh state given RememberedSettings must start with the stored tool.
    EditorScreenState next;
    new RememberedSettings(next);
    QCOMPARE(next.tool, tool);
}

// This test overwrites only the tool key with a name that no tool has; the state must fall back to
// select.
void TestToolCatalog::anUnknownStoredNameLeavesSelect() {
    {
        QSettings stored(preferenceFile(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("editor/tool"), QStringLiteral("lasso"));
    }
    EditorScreenState next;
    new RememberedSettings(next);
    QCOMPARE(next.tool, Tool::select);
}

void TestToolCatalog::eachToolsColourIsItsColourInTheNextRun() {
    // Removing the file keeps the earlier rows' values out, so the first state starts from
    // defaultToolColors.
    QFile::remove(preferenceFile());
    {
        EditorScreenState first;
        new RememberedSettings(first);
        QCOMPARE(first.toolColors, EditorScreenState::defaultToolColors());
        first.chooseTool(Tool::arrow);
        first.chooseColor(palette::blue);
        // The highlighter comes up yellow without a choice, its own default rather than the
        // arrow's blue.
        first.chooseTool(Tool::highlighter);
        QCOMPARE(first.color, palette::yellow);
        first.chooseColor(palette::green);
        first.annotations().setArrowFilled(false); // not the arrow tool: no change
        first.chooseTool(Tool::arrow);
        first.annotations().setArrowFilled(true);
        first.chooseTool(Tool::pen);
    }
    // The stored strings are the test's expected text for the arrow's blue and the highlighter's
    // green.
    QSettings stored(preferenceFile(), QSettings::IniFormat);
    QCOMPARE(stored.value(QStringLiteral("editor/tool_colors/arrow")).toString(),
             QStringLiteral("ff2196f3"));
    QCOMPARE(stored.value(QStringLiteral("editor/tool_colors/highlighter")).toString(),
             QStringLiteral("ff4caf50"));

    EditorScreenState next;
    new RememberedSettings(next);
    // The last chosen tool, pen, is restored; pen's colour was never chosen, so it shows the
    // expected red, and the arrow's filled setting survives.
    QCOMPARE(next.tool, Tool::pen);
    QCOMPARE(next.color, palette::red);
    QVERIFY(next.annotations().arrowFilled);
    next.chooseTool(Tool::arrow);
    QCOMPARE(next.color, palette::blue);
    next.chooseTool(Tool::highlighter);
    QCOMPARE(next.color, palette::green);
    next.chooseTool(Tool::text);
    QCOMPARE(next.color, palette::red);
}

// Only the old shared key editor/color is stored for colours; it seeds the current tool and pen
// with black, while the highlighter keeps yellow.
void TestToolCatalog::theOldSharedColourSeedsEveryToolButTheHighlighter() {
    QFile::remove(preferenceFile());
    {
        QSettings stored(preferenceFile(), QSettings::IniFormat);
        stored.setValue(QStringLiteral("editor/tool"), QStringLiteral("arrow"));
        stored.setValue(QStringLiteral("editor/color"), QStringLiteral("ff000000"));
        // A colour outside the palette is not taken.
        stored.setValue(QStringLiteral("editor/tool_colors/pen"), QStringLiteral("ff123456"));
    }
    EditorScreenState next;
    new RememberedSettings(next);
    QCOMPARE(next.color, palette::black);
    next.chooseTool(Tool::pen);
    QCOMPARE(next.color, palette::black);
    next.chooseTool(Tool::highlighter);
    QCOMPARE(next.color, palette::yellow);
}

QTEST_MAIN(TestToolCatalog)
#include "test_tool_catalog.moc"
