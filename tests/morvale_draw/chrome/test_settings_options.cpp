// The options in Settings: shown as stored, kept on Save, left on Cancel,
// and read back as the editor's UserOptions.
#include "chrome/ai_dialogs.h"
#include "chrome/editor_screen.h"
#include "editor/editor_screen_state.h"
#include "editor/user_options.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestSettingsOptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void saveKeepsTheOptions_data();
    void saveKeepsTheOptions();

private:
    QTemporaryDir config_;
};

void TestSettingsOptions::initTestCase() {
    // Before any preference is read: this test's store is its own.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
}

void TestSettingsOptions::init() {
    UserOptions().store();
}

void TestSettingsOptions::saveKeepsTheOptions_data() {
    QTest::addColumn<QString>("closeWith");
    QTest::addColumn<bool>("kept");
    QTest::newRow("save") << QStringLiteral("saveButton") << true;
    QTest::newRow("cancel") << QStringLiteral("cancelButton") << false;
    QTest::newRow("escape") << QString() << false;
}

void TestSettingsOptions::saveKeepsTheOptions() {
    QFETCH(QString, closeWith);
    QFETCH(bool, kept);
    UserOptions before;
    before.copySaves = true;
    before.store();

    EditorScreen screen;
    screen.resize(1000, 700);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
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
    QTest::keyClick(scripts, Qt::Key_Space);
    QVERIFY(captures->isChecked() && !saves->isChecked() && scripts->isChecked());

    if (closeWith.isEmpty()) {
        QTest::keyClick(scripts, Qt::Key_Escape);
    } else {
        QTest::mouseClick(dialog->findChild<QPushButton*>(closeWith), Qt::LeftButton);
    }
    QTRY_VERIFY(ModalCard::current() == nullptr);
    const UserOptions after = UserOptions::load();
    QCOMPARE(after.copyCaptures, kept);
    QCOMPARE(after.copySaves, !kept);
    QCOMPARE(after.allowScriptGeneration, kept);
}

QTEST_MAIN(TestSettingsOptions)
#include "test_settings_options.moc"
