/*
 * Tests the text prompt that EditorScreenState::showTextDialog opens: its look on opening, every
 * way it can finish and what the task then yields, that clicks on the card keep it open, that the
 * text tool turns a tap into a text object, and that Tab stays inside a modal card. init gives
 * each test a new, active EditorScreen, and cleanup destroys it. The card is found through
 * ModalCard::current(), and the answer arrives through the coroutine task: the typed string, or
 * nullopt when the card is dismissed.
 */
#include "chrome/dialogs.h"
#include "chrome/editor_screen.h"
#include "editor/editor_screen_state.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

namespace {

// The ways a card can be closed; scrimClick is a click on the dialog's area outside the card.
enum class Finish { enter, keypadEnter, okButton, cancelButton, escape, scrimClick };

// The first button whose text matches exactly, or nullptr if none does.
QPushButton* button(QWidget* dialog, const QString& label) {
    for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
        if (candidate->text() == label) {
            return candidate;
        }
    }
    return nullptr;
}

} // namespace

// Needed so Finish can be a column type in QTest data.
Q_DECLARE_METATYPE(Finish)

class TestTextDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensEmptyWithTheFieldFocused();
    void answers_data();
    void answers();
    void clickOnTheCardKeepsItOpen();
    void tapWithTextToolPlacesTheTypedText();
    void tabsStayInsideTheCard_data();
    void tabsStayInsideTheCard();

private:
    // Stores the task in the caller's variable, so the task outlives this call, and returns the
    // card only if it is a TextDialog that gets exposed.
    TextDialog* openDialog(QCoro::Task<std::optional<QString>>& task);

    // Rebuilt for each test, so no card or state carries over.
    std::unique_ptr<EditorScreen> screen;
};

void TestTextDialog::init() {
    screen = std::make_unique<EditorScreen>();
    screen->resize(1000, 700);
    screen->show();
    screen->activateWindow();
    // The window must be active, or the field cannot take keyboard focus.
    QVERIFY(QTest::qWaitForWindowActive(screen.get()));
}

void TestTextDialog::cleanup() {
    screen.reset();
}

TextDialog* TestTextDialog::openDialog(QCoro::Task<std::optional<QString>>& task) {
    task = screen->state().showTextDialog();
    auto* dialog = qobject_cast<TextDialog*>(ModalCard::current());
    if (dialog && !QTest::qWaitForWindowExposed(dialog)) {
        return nullptr;
    }
    return dialog;
}

void TestTextDialog::opensEmptyWithTheFieldFocused() {
    QCoro::Task<std::optional<QString>> task;
    TextDialog* dialog = openDialog(task);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // The screen reports a modal card while one is shown.
    QVERIFY(screen->modalDialogOpen());

    auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Enter text"));
    QCOMPARE(dialog->findChildren<QLineEdit*>().size(), 1);
    QVERIFY(dialog->field()->text().isEmpty());
    // QTRY because the focus may arrive only after queued events have run.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->field()));

    // Two actions, "Cancel" left of "OK".
    QCOMPARE(dialog->findChildren<QPushButton*>().size(), 2);
    QPushButton* cancel = button(dialog, QStringLiteral("Cancel"));
    QPushButton* ok = button(dialog, QStringLiteral("OK"));
    QVERIFY(cancel && ok);
    // Both positions are mapped into the dialog, so their x values compare within one frame.
    QVERIFY(cancel->mapTo(dialog, QPoint()).x() < ok->mapTo(dialog, QPoint()).x());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!ModalCard::current());
    // Dismissing yields nullopt, not an empty string.
    QCOMPARE(QCoro::waitFor(std::move(task)), std::nullopt);
}

void TestTextDialog::answers_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Finish>("finish");
    QTest::addColumn<std::optional<QString>>("expected");
    const auto text = [](const char* value) {
        return std::optional<QString>(QString::fromUtf8(value));
    };
    QTest::newRow("Enter") << QStringLiteral("Hello") << Finish::enter << text("Hello");
    QTest::newRow("Enter on the keypad")
        << QStringLiteral("Hi") << Finish::keypadEnter << text("Hi");
    QTest::newRow("OK") << QStringLiteral("Label 1") << Finish::okButton << text("Label 1");
    QTest::newRow("blanks are kept")
        << QStringLiteral("  a  ") << Finish::okButton << text("  a  ");
    // OK with an empty field yields an empty string, which stays distinct from the nullopt of a
    // dismissal.
    QTest::newRow("OK with nothing typed") << QString() << Finish::okButton << text("");
    QTest::newRow("Cancel") << QStringLiteral("Hello") << Finish::cancelButton
                            << std::optional<QString>();
    QTest::newRow("Escape") << QStringLiteral("Hello") << Finish::escape
                            << std::optional<QString>();
    QTest::newRow("click outside the card")
        << QStringLiteral("Hello") << Finish::scrimClick << std::optional<QString>();
}

void TestTextDialog::answers() {
    QFETCH(QString, typed);
    QFETCH(Finish, finish);
    QFETCH(std::optional<QString>, expected);

    QCoro::Task<std::optional<QString>> task;
    TextDialog* dialog = openDialog(task);
    QVERIFY(dialog);
    QTRY_VERIFY(QApplication::focusWidget() == dialog->field());
    // Typed straight away, without clicking the field first.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(dialog->field()->text(), typed);

    switch (finish) {
    case Finish::enter:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        break;
    case Finish::keypadEnter:
        // The keypad modifier makes this the keypad's Enter rather than Return.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case Finish::okButton:
        QTest::mouseClick(button(dialog, QStringLiteral("OK")), Qt::LeftButton);
        break;
    case Finish::cancelButton:
        QTest::mouseClick(button(dialog, QStringLiteral("Cancel")), Qt::LeftButton);
        break;
    case Finish::escape:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        break;
    case Finish::scrimClick:
        // (5, 5) on the dialog lies outside the card, on the area around it.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        break;
    }

    // Checked before waiting, so a dialog that stays open fails instead of hanging.
    QTRY_VERIFY(!ModalCard::current());
    QVERIFY(!screen->modalDialogOpen());
    QCOMPARE(QCoro::waitFor(std::move(task)), expected);
}

void TestTextDialog::clickOnTheCardKeepsItOpen() {
    QCoro::Task<std::optional<QString>> task;
    TextDialog* dialog = openDialog(task);
    QVERIFY(dialog);
    auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    QTest::mouseClick(title, Qt::LeftButton);
    // Gives a wrongly closing card time to close before the check below.
    QTest::qWait(20);
    QCOMPARE(ModalCard::current(), static_cast<ModalCard*>(dialog));
    QVERIFY(dialog->isVisible());
    QTest::keyClicks(dialog->field(), QStringLiteral("still here"));
    QTest::mouseClick(button(dialog, QStringLiteral("OK")), Qt::LeftButton);
    QTRY_VERIFY(!ModalCard::current());
    QCOMPARE(QCoro::waitFor(std::move(task)), std::optional<QString>(QStringLiteral("still here")));
}

void TestTextDialog::tapWithTextToolPlacesTheTypedText() {
    EditorScreenState& state = screen->state();
    // A 300×200 picture, so a tap with the text tool opens the prompt. The text that comes back is
    // placed at the tap point (30, 40) as one object and one undo step.
    state.baseImage = Raster(300, 200, 3);
    state.tool = Tool::text;
    state.onTapUp({30, 40});
    auto* dialog = qobject_cast<TextDialog*>(ModalCard::current());
    QVERIFY(dialog);
    QTRY_VERIFY(QApplication::focusWidget() == dialog->field());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Look here"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(state.objects.size(), std::size_t(1));
    QCOMPARE(state.objects.front()->text, QStringLiteral("Look here"));
    QCOMPARE(state.objects.front()->start, QPointF(30, 40));
    QCOMPARE(state.undoStack.size(), std::size_t(1));
}

void TestTextDialog::tabsStayInsideTheCard_data() {
    QTest::addColumn<bool>("confirmation"); // the New Canvas question, or the text dialog
    QTest::addColumn<bool>("backwards");
    QTest::newRow("text dialog, Tab") << false << false;
    QTest::newRow("text dialog, Shift+Tab") << false << true;
    QTest::newRow("New Canvas, Tab") << true << false;
    QTest::newRow("New Canvas, Shift+Tab") << true << true;
}

void TestTextDialog::tabsStayInsideTheCard() {
    QFETCH(bool, confirmation);
    QFETCH(bool, backwards);
    // A picture, so the canvas that held the focus waits behind the card.
    EditorScreenState& state = screen->state();
    state.baseImage = Raster(300, 200, 3);
    state.rebuildDisplaySync();
    // Unsaved changes make New Canvas ask its question rather than go ahead at once.
    state.unsavedChanges = true;
    QTRY_VERIFY(QApplication::focusWidget());

    // Runs 0 to 6 presses, each on a new card closed with Escape. With 6 presses a three-control
    // card goes round twice, so wrapping is checked in both directions.
    for (int tabs = 0; tabs <= 6; ++tabs) {
        QCoro::Task<> newCanvas;
        QCoro::Task<std::optional<QString>> text;
        if (confirmation) {
            newCanvas = state.newCanvas();
        } else {
            text = state.showTextDialog();
        }
        ModalCard* card = ModalCard::current();
        QVERIFY(card);
        QTRY_VERIFY(card->isAncestorOf(QApplication::focusWidget()));
        QSet<QWidget*> visited{QApplication::focusWidget()};
        for (int i = 0; i < tabs; ++i) {
            // Sent to the window, as real key input would be, so it reaches whichever widget holds
            // the focus.
            QTest::keyClick(screen->windowHandle(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QVERIFY2(card->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(QStringLiteral("after %1 tabs").arg(i + 1)));
            visited << QApplication::focusWidget();
        }
        // From 3 presses on, the start plus the presses cover every control. The two-button card
        // has already gone round once.
        if (tabs >= 3) {
            // Every control of the card is reached: field, Cancel and OK, or the two buttons.
            QCOMPARE(visited.size(), confirmation ? 2 : 3);
        }
        QTest::keyClick(screen->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!ModalCard::current());
        if (confirmation) {
            // Escape dismisses the question, so the picture must still be there.
            QCoro::waitFor(std::move(newCanvas));
            QVERIFY(state.baseImage); // dismissed, not accepted
        } else {
            QCOMPARE(QCoro::waitFor(std::move(text)), std::nullopt);
        }
    }
}

QTEST_MAIN(TestTextDialog)
#include "test_text_dialog.moc"
