// The options in Settings: shown as stored, kept on Save, left on Cancel,
// and read back as the editor's UserOptions.
#include "chrome/ai_dialogs.h"
#include "chrome/editor_screen.h"
#include "editor/editor_screen_state.h"
#include "editor/user_options.h"

#include <QCheckBox>
#include <QCoroTask>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Each test runs against a settings store in a temporary directory and drives the dialog through
// clicks and keys.
class TestSettingsOptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void saveKeepsTheOptions_data();
    void saveKeepsTheOptions();
    void enterInTheKeyFieldSaves_data();
    void enterInTheKeyFieldSaves();

private:
    // Lives for the whole test case; its path becomes XDG_CONFIG_HOME in initTestCase.
    QTemporaryDir config_;
};

void TestSettingsOptions::initTestCase() {
    // Before any preference is read: this test's store is its own.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
}

void TestSettingsOptions::init() {
    // Stores defaults before each test and data row, so a row never starts from the options an
    // earlier row saved.
    UserOptions().store();
}

void TestSettingsOptions::saveKeepsTheOptions_data() {
    QTest::addColumn<QString>("closeWith");
    QTest::addColumn<bool>("kept");
    QTest::newRow("save") << QStringLiteral("saveButton") << true;
    QTest::newRow("cancel") << QStringLiteral("cancelButton") << false;
    // An empty name means closing with Escape instead of a button.
    QTest::newRow("escape") << QString() << false;
}

void TestSettingsOptions::saveKeepsTheOptions() {
    QFETCH(QString, closeWith);
    QFETCH(bool, kept);
    UserOptions before;
    // Only copySaves starts on. The three toggles below then move every box away from what is
    // stored, so a kept answer differs from the stored one in each field.
    before.copySaves = true;
    before.store();

    EditorScreen screen;
    screen.resize(1000, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    // The task is not awaited; the card is already current when showSettingsDialog returns.
    QCoro::Task<> task = screen.state().showSettingsDialog();
    auto* dialog = qobject_cast<SettingsDialog*>(ModalCard::current());
    QVERIFY(dialog);
    auto* captures = dialog->findChild<QCheckBox*>(QStringLiteral("copyCapturesBox"));
    auto* saves = dialog->findChild<QCheckBox*>(QStringLiteral("copySavesBox"));
    auto* scripts = dialog->findChild<QCheckBox*>(QStringLiteral("allowScriptGenerationBox"));
    QVERIFY(captures && saves && scripts);
    // As stored: a new user has everything off.
    QVERIFY(!captures->isChecked());
    QVERIFY(saves->isChecked());
    QVERIFY(!scripts->isChecked());

    // On the box itself, at the left end of the row.
    const auto onBox = [](QCheckBox* box) { return QPoint(8, box->height() / 2); };
    QTest::mouseClick(captures, Qt::LeftButton, {}, onBox(captures));
    QTest::mouseClick(saves, Qt::LeftButton, {}, onBox(saves));
    // Space on the focused box, as from the keyboard.
    scripts->setFocus(Qt::TabFocusReason);
    // Space toggles the focused check box, as a keyboard user would.
    QTest::keyClick(scripts, Qt::Key_Space);
    QVERIFY(captures->isChecked() && !saves->isChecked() && scripts->isChecked());

    if (closeWith.isEmpty()) {
        QTest::keyClick(scripts, Qt::Key_Escape);
    } else {
        QTest::mouseClick(dialog->findChild<QPushButton*>(closeWith), Qt::LeftButton);
    }
    // The store is read only after the card has closed.
    QTRY_VERIFY(ModalCard::current() == nullptr);
    const UserOptions after = UserOptions::load();
    // On Save, the values clicked above (on, off, on); otherwise the stored ones (off, on, off).
    QCOMPARE(after.copyCaptures, kept);
    QCOMPARE(after.copySaves, !kept);
    QCOMPARE(after.allowScriptGeneration, kept);
}

void TestSettingsOptions::enterInTheKeyFieldSaves_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

void TestSettingsOptions::enterInTheKeyFieldSaves() {
    QFETCH(int, key);
    EditorScreen screen;
    screen.resize(1000, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto* dialog = new SettingsDialog(QString(), 0, {}, &screen);
    std::optional<SettingsAnswer> answer;
    // The answer is copied when the card finishes, while the dialog can still be asked for it.
    connect(dialog, &ModalCard::finished, this, [&] { answer = dialog->answer(); });
    QCoro::Task<int> run = dialogs::run(dialog);
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("keyField"));
    // The key field holds the focus when the card opens, so typing goes straight into it.
    QVERIFY(field && field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("sk-typed-here"));
    // Both Return and keypad Enter must save.
    QTest::keyClick(field, Qt::Key(key));
    QTRY_VERIFY(answer.has_value());
    QVERIFY(ModalCard::current() == nullptr);
    QCOMPARE(int(answer->action), int(SettingsAnswer::Action::save));
    QCOMPARE(answer->key, QStringLiteral("sk-typed-here"));
    // The run task completes with QDialog::Accepted once the card is saved.
    QCOMPARE(QCoro::waitFor(run), int(QDialog::Accepted));
}

QTEST_MAIN(TestSettingsOptions)
#include "test_settings_options.moc"
