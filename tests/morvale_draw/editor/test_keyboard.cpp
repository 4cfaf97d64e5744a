/*
 * Tests how the editor's key handler turns key events into commands, using a CommandFixture that
 * records the effect of each command as a string. Each test builds a fresh fixture and adjusts its
 * state: selection, tool, modal flag, clipboard hooks or stacks. It takes a trace() snapshot,
 * passes QKeyEvent objects straight to handleKeyEvent, and checks both the returned consumed flag
 * and effect(before). Commands that finish later are awaited with QTRY_COMPARE and then checked
 * again after a short wait. The arrow-key tests check that a nudge moves only the selected object
 * and that a burst of presses becomes one undo step until another edit or a pause breaks it.
 */
#include "support/command_effects.h"

#include <QKeyEvent>
#include <QTest>

// Qt test object: each private slot is a test, and a slot ending in _data supplies the rows that
// its same-named test runs once for.
class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void keysRunTheirCommands_data();
    void keysRunTheirCommands();
    void deleteKeysNeedASelection_data();
    void deleteKeysNeedASelection();
    void clipboardKeysWaitForTheirCommands();
    void nothingActsWhileADialogIsOpen();
    void redoWithAnEmptyStackIsStillConsumed();
    void arrowKeysNudgeTheSelection_data();
    void arrowKeysNudgeTheSelection();
    void arrowKeysNeedASelectionAndTheSelectTool();
    void anotherEditOrAPauseStartsANewNudgeStep();
};

namespace {
constexpr Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
// Qt adds KeypadModifier for numeric-keypad keys, which lets the rows below tell keypad minus
// (zooms out) from keypad plus and keypad 0 (both ignored).
constexpr Qt::KeyboardModifiers ctrlKeypad = Qt::ControlModifier | Qt::KeypadModifier;
} // namespace

void TestKeyboard::keysRunTheirCommands_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QEvent::Type>("type");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("effect");

    const QEvent::Type press = QEvent::KeyPress;
    // Every row built by this lambda is a plain press that is not an auto-repeat; the last three
    // rows are written out because they need a repeat or a release.
    auto row = [&](const char* name, int key, Qt::KeyboardModifiers modifiers, bool handled,
                   const char* effect) {
        QTest::newRow(name) << key << modifiers << press << false << handled << QString(effect);
    };
    row("Ctrl+N", Qt::Key_N, ctrl, true, "new canvas");
    row("Ctrl+Shift+N", Qt::Key_N, ctrlShift, true, "new canvas");
    // The fixture has unsaved changes: Open asks before its dialog.
    row("Ctrl+O", Qt::Key_O, ctrl, true, "asked Discard unsaved changes?");
    row("Ctrl+S", Qt::Key_S, ctrl, true, "save");
    // Rows that open a dialog record "asked" followed by the prompt, so the expected effect names
    // which question was shown.
    row("Ctrl+Shift+S", Qt::Key_S, ctrlShift, true, "asked Save image as");
    row("Ctrl+C", Qt::Key_C, ctrl, true, "copy");
    row("Ctrl+V", Qt::Key_V, ctrl, true, "paste");
    row("Ctrl+Shift+V", Qt::Key_V, ctrlShift, true, "paste");
    // Shift decides between undo and redo on Z, while Shift on N, C and V leaves the command
    // unchanged.
    row("Ctrl+Shift+Z", Qt::Key_Z, ctrlShift, true, "redo");
    row("Ctrl+Z", Qt::Key_Z, ctrl, true, "undo");
    row("Ctrl+Y", Qt::Key_Y, ctrl, true, "redo");
    row("Ctrl+Shift+Y", Qt::Key_Y, ctrlShift, true, "redo");
    row("Y alone", Qt::Key_Y, Qt::NoModifier, false, "");
    row("Ctrl+Alt+Z: Alt is not looked at", Qt::Key_Z, ctrl | Qt::AltModifier, true, "undo");
    row("Ctrl+0", Qt::Key_0, ctrl, true, "fit");
    row("Ctrl+1", Qt::Key_1, ctrl, true, "actual");
    row("Ctrl+=", Qt::Key_Equal, ctrl, true, "zoom in");
    // Qt reports Shift+= as Key_Plus with Shift set, so this row and the Ctrl+= row both zoom in.
    row("Ctrl++ (Shift+=)", Qt::Key_Plus, ctrlShift, true, "zoom in");
    row("Ctrl+-", Qt::Key_Minus, ctrl, true, "zoom out");
    row("Ctrl+keypad -", Qt::Key_Minus, ctrlKeypad, true, "zoom out");
    row("Ctrl+keypad + does not zoom", Qt::Key_Plus, ctrlKeypad, false, "");
    row("Ctrl+keypad 0 does not fit", Qt::Key_0, ctrlKeypad, false, "");
    row("Delete", Qt::Key_Delete, Qt::NoModifier, true, "delete");
    row("Backspace", Qt::Key_Backspace, Qt::NoModifier, true, "delete");
    // Extra modifiers on Delete and Backspace do not change the command.
    row("Ctrl+Backspace", Qt::Key_Backspace, ctrl, true, "delete");
    row("Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier, true, "delete");
    row("Z alone", Qt::Key_Z, Qt::NoModifier, false, "");
    row("Shift+Z", Qt::Key_Z, Qt::ShiftModifier, false, "");
    // Only ControlModifier counts as the command key; Z with MetaModifier alone is not consumed.
    row("Meta+Z is not the command key", Qt::Key_Z, Qt::MetaModifier, false, "");
    row("= alone", Qt::Key_Equal, Qt::NoModifier, false, "");
    // Unbound Ctrl combinations return false so the rest of the window still receives them.
    row("Ctrl+X has no command", Qt::Key_X, ctrl, false, "");
    // Pressing Ctrl by itself arrives as Key_Control with Ctrl already set, and it must not be
    // treated as a command.
    row("Ctrl alone", Qt::Key_Control, ctrl, false, "");
    // Auto-repeats of command keys are dropped, unlike arrow-key repeats, which nudge (see
    // arrowKeysNudgeTheSelection).
    QTest::newRow("held Ctrl+Z repeats are ignored")
        << int(Qt::Key_Z) << ctrl << press << true << false << QString();
    QTest::newRow("Ctrl+Z key-up is ignored")
        << int(Qt::Key_Z) << ctrl << QEvent::KeyRelease << false << false << QString();
    QTest::newRow("Delete key-up is ignored") << int(Qt::Key_Delete) << Qt::KeyboardModifiers()
                                              << QEvent::KeyRelease << false << false << QString();
}

void TestKeyboard::keysRunTheirCommands() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QEvent::Type, type);
    QFETCH(bool, autoRepeat);
    QFETCH(bool, handled);
    QFETCH(QString, effect);

    CommandFixture fixture;
    const auto before = fixture.trace();
    // No text is attached, so the handler can match only on key code and modifiers.
    const QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QCOMPARE(fixture.state.handleKeyEvent(event), handled);
    // Commands that wait finish on their own.
    QTRY_COMPARE(fixture.effect(before), effect);
    // The second check after 20 ms fails if a deferred command adds a further effect, or if a row
    // expecting nothing acts late.
    QTest::qWait(20);
    QCOMPARE(fixture.effect(before), effect);
}

void TestKeyboard::deleteKeysNeedASelection_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Backspace") << int(Qt::Key_Backspace);
    QTest::newRow("Delete") << int(Qt::Key_Delete);
}

void TestKeyboard::deleteKeysNeedASelection() {
    QFETCH(int, key);
    CommandFixture fixture;
    fixture.state.selectedId.reset();
    const auto before = fixture.trace();
    // Not consumed, so the rest of the window may still use the key.
    QVERIFY(!fixture.state.handleKeyEvent(QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier)));
    QCOMPARE(fixture.effect(before), QString());

    // Selecting the last object and deleting it should leave only the first one, with the same id.
    fixture.state.selectedId = fixture.state.objects.back()->id;
    const qint64 kept = fixture.state.objects.front()->id;
    QVERIFY(fixture.state.handleKeyEvent(QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier)));
    // The delete adds exactly one undo entry.
    QCOMPARE(fixture.state.undoStack.size(), std::size_t(before.undo + 1));
    QCOMPARE(fixture.state.objects.size(), std::size_t(1));
    QCOMPARE(fixture.state.objects.front()->id, kept);
}

void TestKeyboard::clipboardKeysWaitForTheirCommands() {
    CommandFixture fixture;
    // With both clipboard hooks null, Ctrl+C and Ctrl+V are not consumed and record nothing.
    fixture.state.clipboardCopy = nullptr;
    fixture.state.clipboardPaste = nullptr;
    const auto before = fixture.trace();
    QVERIFY(!fixture.state.handleKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_C, ctrl)));
    QVERIFY(!fixture.state.handleKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_V, ctrl)));
    QCOMPARE(fixture.effect(before), QString());
}

void TestKeyboard::nothingActsWhileADialogIsOpen() {
    CommandFixture fixture;
    // While the modal flag is set, every listed key returns false, including zoom and Backspace.
    fixture.ui.modalOpen = true;
    const auto before = fixture.trace();
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Z, ctrl},
                                         {Qt::Key_O, ctrl},
                                         {Qt::Key_V, ctrl},
                                         {Qt::Key_Equal, ctrl},
                                         {Qt::Key_Backspace, Qt::KeyboardModifiers()}}) {
        QVERIFY(!fixture.state.handleKeyEvent(QKeyEvent(QEvent::KeyPress, key, modifiers)));
    }
    // The wait lets any deferred command show up before checking that nothing ran.
    QTest::qWait(20);
    QCOMPARE(fixture.effect(before), QString());

    fixture.ui.modalOpen = false;
    // The same fixture acts again once the flag is cleared, so the modal flag was the only thing
    // blocking.
    QVERIFY(fixture.state.handleKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_Equal, ctrl)));
    QCOMPARE(fixture.effect(before), QStringLiteral("zoom in"));
}

void TestKeyboard::redoWithAnEmptyStackIsStillConsumed() {
    CommandFixture fixture;
    // Redo with nothing to redo still consumes the key but records no effect and leaves the undo
    // stack unchanged.
    fixture.state.redoStack.clear();
    const auto before = fixture.trace();
    QVERIFY(fixture.state.handleKeyEvent(QKeyEvent(QEvent::KeyPress, Qt::Key_Z, ctrlShift)));
    QTest::qWait(20);
    QCOMPARE(fixture.effect(before), QString());
    QCOMPARE(fixture.state.undoStack.size(), std::size_t(before.undo));
}

void TestKeyboard::arrowKeysNudgeTheSelection_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The movement per press: 1 unit with no modifier, 10 with Shift.
    QTest::addColumn<QPointF>("step");
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    QTest::newRow("Left") << int(Qt::Key_Left) << none << QPointF(-1, 0);
    QTest::newRow("Right") << int(Qt::Key_Right) << none << QPointF(1, 0);
    QTest::newRow("Up") << int(Qt::Key_Up) << none << QPointF(0, -1);
    QTest::newRow("Down") << int(Qt::Key_Down) << none << QPointF(0, 1);
    QTest::newRow("Shift+Left") << int(Qt::Key_Left) << shift << QPointF(-10, 0);
    QTest::newRow("Shift+Down") << int(Qt::Key_Down) << shift << QPointF(0, 10);
}

void TestKeyboard::arrowKeysNudgeTheSelection() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPointF, step);

    CommandFixture fixture;
    const DrawObjectPtr selected = fixture.state.selectedObject();
    QVERIFY(selected);
    const QPointF start = selected->start;
    const QPointF end = selected->end;
    // Saved to show that the nudge leaves the unselected object where it was.
    const QPointF other = fixture.state.objects.back()->start;
    // Cleared so the later check proves the nudge itself marks the document as changed.
    fixture.state.unsavedChanges = false;
    const auto before = fixture.trace();
    // A press, a held key's repeats and another press: one burst.
    for (const bool repeat : {false, true, true, false}) {
        QVERIFY(fixture.state.handleKeyEvent(
            QKeyEvent(QEvent::KeyPress, key, modifiers, QString(), repeat)));
    }
    // All four events move the object, repeats included; Shift+Left, for example, gives 4 × (-10,
    // 0) = (-40, 0) on both start and end.
    QCOMPARE(selected->start, start + step * 4);
    QCOMPARE(selected->end, end + step * 4);
    QCOMPARE(fixture.state.objects.back()->start, other);
    QVERIFY(fixture.state.unsavedChanges);
    // The whole burst adds a single undo entry.
    QCOMPARE(fixture.state.undoStack.size(), std::size_t(before.undo + 1));

    // One undo puts the object back where the burst began.
    QCoro::waitFor(fixture.state.undo());
    // The check reads objects.front(), so it relies on the selected object being first in the
    // fixture.
    QCOMPARE(fixture.state.objects.front()->start, start);
    QCOMPARE(fixture.state.objects.front()->end, end);
}

void TestKeyboard::arrowKeysNeedASelectionAndTheSelectTool() {
    CommandFixture fixture;
    const QPointF start = fixture.state.selectedObject()->start;
    const auto before = fixture.trace();
    const QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);

    // A nudge needs the select tool; with the line tool the key is not consumed.
    fixture.state.tool = Tool::line;
    QVERIFY(!fixture.state.handleKeyEvent(right));
    fixture.state.tool = Tool::select;
    fixture.ui.modalOpen = true;
    QVERIFY(!fixture.state.handleKeyEvent(right));
    fixture.ui.modalOpen = false;
    // Ctrl+arrow is not a nudge.
    QVERIFY(!fixture.state.handleKeyEvent(
        QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::ControlModifier)));
    // Key releases never nudge.
    QVERIFY(!fixture.state.handleKeyEvent(
        QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier)));
    // None of the refused events moved the object.
    QCOMPARE(fixture.state.selectedObject()->start, start);
    // The id is kept so the selection can be restored below.
    const qint64 id = *fixture.state.selectedId;
    fixture.state.selectedId.reset();
    QVERIFY(!fixture.state.handleKeyEvent(right));
    QCOMPARE(fixture.effect(before), QString());
    QCOMPARE(fixture.state.undoStack.size(), std::size_t(before.undo));
    fixture.state.selectedId = id;
    // Restoring the selection makes the same event work, moving the object by one unit to the
    // right.
    QVERIFY(fixture.state.handleKeyEvent(right));
    QCOMPARE(fixture.state.selectedObject()->start, start + QPointF(1, 0));
}

void TestKeyboard::anotherEditOrAPauseStartsANewNudgeStep() {
    CommandFixture fixture;
    const std::size_t undo = fixture.state.undoStack.size();
    const QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QVERIFY(fixture.state.handleKeyEvent(down));
    QVERIFY(fixture.state.handleKeyEvent(down));
    QCOMPARE(fixture.state.undoStack.size(), undo + 1);
    // Another edit in between: the next press is a step of its own.
    fixture.state.moveSelectedToFront();
    // The count is taken after the edit so the check does not depend on how many entries
    // moveSelectedToFront adds.
    const std::size_t afterEdit = fixture.state.undoStack.size();
    QVERIFY(fixture.state.handleKeyEvent(down));
    QCOMPARE(fixture.state.undoStack.size(), afterEdit + 1);
    // So is a press after a pause.
    QTest::qWait(1100);
    QVERIFY(fixture.state.handleKeyEvent(down));
    QCOMPARE(fixture.state.undoStack.size(), afterEdit + 2);
}

// Runs under a core application without a GUI; key events go straight to handleKeyEvent rather
// than through widgets.
QTEST_GUILESS_MAIN(TestKeyboard)
#include "test_keyboard.moc"
