// The native plug-ins through the messenger, as a program in the editor's
// place calls them, and the editor's file dialogs going through the host.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "core/async.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "files/editable_png.h"
#include "host_channels.h"
#include "host_messenger.h"
#include "main_window.h"
#include "raster/png_scan.h"
#include "support/channel_calls.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The file dialog the host opened on `window`, once it is shown.
QFileDialog* waitForFileDialog(QWidget& window) {
    // Polls for up to 5 seconds and returns nullptr unless a visible dialog was found; the result
    // of qWaitFor is not needed because the last line checks again.
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            found = window.findChild<QFileDialog*>();
            return found && found->isVisible();
        },
        5000);
    return found && found->isVisible() ? found : nullptr;
}

// Types the path into the dialog's name field and presses its Open or Save
// button, as the user would.
void chooseInDialog(QFileDialog* dialog, const QString& path) {
    // The name field is looked up by its object name, so this needs Qt's widget-based dialog
    // rather than a platform one.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(field);
    field->clear();
    QTest::keyClicks(field, path);
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    // A save dialog has a Save button and an open dialog an Open button.
    QPushButton* button =
        buttons->button(dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                        : QDialogButtonBox::Open);
    QVERIFY(button);
    // The dialog checks the typed name against its folder listing, which
    // arrives a moment later.
    QTRY_VERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class TestPlugins : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void preferencesPersistAcrossStores();
    void preferencesRejectCallsWithoutAKey_data();
    void preferencesRejectCallsWithoutAKey();
    void pathProviderAnswersStandardDirectories_data();
    void pathProviderAnswersStandardDirectories();
    void fileSelectorOpensWindowModalAndAnswersTheChoice_data();
    void fileSelectorOpensWindowModalAndAnswersTheChoice();
    void saveAsOffersTheEditableKindThroughTheHost();
    void editorOpensAndSavesThroughTheHostFileSelector();

private:
    // One messenger and one window are shared by every test function except the two that build
    // their own window; window_ is created once in initTestCase.
    HostMessenger messenger_;
    MainWindow* window_ = nullptr;
};

void TestPlugins::initTestCase() {
    // Preferences and directories under a private test location.
    QStandardPaths::setTestModeEnabled(true);
    // Clearing the stored preferences keeps earlier runs from adding keys, which the count of 3 in
    // preferencesPersistAcrossStores relies on.
    QSettings(QStringLiteral("morvale"), QStringLiteral("morvale-draw")).clear();
    window_ = new MainWindow(messenger_);
    window_->registerPlugins();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void TestPlugins::preferencesPersistAcrossStores() {
    const QString channel = channels::preferences;
    QVariantMap set{{QStringLiteral("key"), QStringLiteral("openai_api_key")},
                    {QStringLiteral("value"), QStringLiteral("from-an-older-version")}};
    // A successful set answers with the value true.
    QCOMPARE(callAndWait(messenger_, channel, QStringLiteral("set"), set).value, QVariant(true));
    set = {{QStringLiteral("key"), QStringLiteral("recent/count")}, {QStringLiteral("value"), 3}};
    QVERIFY(callAndWait(messenger_, channel, QStringLiteral("set"), set).isSuccess());

    // The editor's own settings object sees what the channel wrote.
    QSettings editorSettings(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
    QCOMPARE(editorSettings.value(QStringLiteral("openai_api_key")).toString(),
             QStringLiteral("from-an-older-version"));
    editorSettings.setValue(QStringLiteral("written/by/editor"), QStringLiteral("yes"));
    // sync writes the editor's value to storage before the channel reads it back.
    editorSettings.sync();

    const ChannelAnswer get =
        callAndWait(messenger_, channel, QStringLiteral("get"),
                    QVariantMap{{QStringLiteral("key"), QStringLiteral("written/by/editor")}});
    QCOMPARE(get.value.toString(), QStringLiteral("yes"));
    const QVariantMap all =
        callAndWait(messenger_, channel, QStringLiteral("getAll")).value.toMap();
    QCOMPARE(all.value(QStringLiteral("recent/count")).toInt(), 3);
    // Three keys: the two set through the channel and the one the editor wrote.
    QCOMPARE(all.size(), 3);

    QVERIFY(callAndWait(messenger_, channel, QStringLiteral("remove"),
                        QVariantMap{{QStringLiteral("key"), QStringLiteral("openai_api_key")}})
                .isSuccess());
    const ChannelAnswer gone =
        callAndWait(messenger_, channel, QStringLiteral("get"),
                    QVariantMap{{QStringLiteral("key"), QStringLiteral("openai_api_key")}});
    // Getting a removed key succeeds with a null value rather than an error.
    QVERIFY(gone.isSuccess());
    QVERIFY(gone.value.isNull());
    QSettings reread(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
    QVERIFY(!reread.contains(QStringLiteral("openai_api_key")));
    // An unknown preferences method answers as not implemented rather than with an error.
    QVERIFY(callAndWait(messenger_, channel, QStringLiteral("flush")).isNotImplemented());
}

// Rows cover no arguments at all, arguments that are not a map, and a map whose key is empty.
void TestPlugins::preferencesRejectCallsWithoutAKey_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::newRow("get, no arguments") << QStringLiteral("get") << QVariant();
    QTest::newRow("set, a text") << QStringLiteral("set") << QVariant(QStringLiteral("k"));
    QTest::newRow("remove, empty key")
        << QStringLiteral("remove") << QVariant(QVariantMap{{QStringLiteral("key"), QString()}});
}

void TestPlugins::preferencesRejectCallsWithoutAKey() {
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    const ChannelAnswer answer = callAndWait(messenger_, channels::preferences, method, arguments);
    QVERIFY(answer.isError());
    QCOMPARE(answer.code, QStringLiteral("INVALID_ARGUMENT"));
}

// Locations are stored as int in the data table and cast back to QStandardPaths::StandardLocation
// in the test.
void TestPlugins::pathProviderAnswersStandardDirectories_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("location");
    QTest::newRow("temporary") << QStringLiteral("temporary") << int(QStandardPaths::TempLocation);
    QTest::newRow("home") << QStringLiteral("home") << int(QStandardPaths::HomeLocation);
    QTest::newRow("documents") << QStringLiteral("documents")
                               << int(QStandardPaths::DocumentsLocation);
    QTest::newRow("pictures") << QStringLiteral("pictures")
                              << int(QStandardPaths::PicturesLocation);
    QTest::newRow("application data")
        << QStringLiteral("applicationData") << int(QStandardPaths::AppDataLocation);
}

void TestPlugins::pathProviderAnswersStandardDirectories() {
    QFETCH(QString, method);
    QFETCH(int, location);
    const ChannelAnswer answer = callAndWait(messenger_, channels::pathProvider, method);
    QVERIFY(answer.isSuccess());
    const QString expected =
        QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location));
    // Guards against two empty strings comparing equal.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(answer.value.toString(), expected);
    // An unknown method name answers as not implemented.
    QVERIFY(callAndWait(messenger_, channels::pathProvider, QStringLiteral("nowhere"))
                .isNotImplemented());
}

void TestPlugins::fileSelectorOpensWindowModalAndAnswersTheChoice_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<bool>("accept");
    QTest::newRow("open, chosen") << QStringLiteral("openFile") << true;
    QTest::newRow("open, cancelled") << QStringLiteral("openFile") << false;
    QTest::newRow("save, chosen") << QStringLiteral("saveFile") << true;
    QTest::newRow("save, cancelled") << QStringLiteral("saveFile") << false;
}

void TestPlugins::fileSelectorOpensWindowModalAndAnswersTheChoice() {
    QFETCH(QString, method);
    QFETCH(bool, accept);
    // Dialogs left under window_ by earlier rows are deleted, so the next row's findChild meets
    // only its own dialog.
    auto leftOver = qScopeGuard([this] { qDeleteAll(window_->findChildren<QFileDialog*>()); });
    const bool save = method == QLatin1String("saveFile");
    QTemporaryDir directory;
    const QString existing = directory.filePath(QStringLiteral("picture.png"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A real picture on disk gives the open rows an existing file to choose.
    file.write(solidPng({4, 4}, Qt::red));
    file.close();

    // Something in the window has the keyboard before the dialog.
    auto* field = new QLineEdit(window_);
    // Each row gives the window a fresh central line edit, which holds the keyboard focus that
    // must come back after the dialog.
    window_->setCentralWidget(field);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    field->setFocus();

    const QVariantMap arguments{{QStringLiteral("title"), QStringLiteral("Pick one")},
                                {QStringLiteral("suggestedName"), QStringLiteral("shot.png")},
                                {QStringLiteral("extensions"), QStringList{QStringLiteral("png")}}};
    // The call is sent without waiting; its answers collect in the returned record as they arrive.
    auto record = sendCall(messenger_, channels::fileSelector, method, arguments);
    QFileDialog* dialog = waitForFileDialog(*window_);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Pick one"));
    QCOMPARE(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("PNG (*.png)")});
    // No answer arrives while the dialog is still open.
    QVERIFY(record->answers.isEmpty());

    const QString chosen = save ? directory.filePath(QStringLiteral("new.png")) : existing;
    if (accept) {
        chooseInDialog(dialog, chosen);
    } else {
        dialog->reject();
    }
    QVERIFY(QTest::qWaitFor([&] { return !record->answers.isEmpty(); }, 5000));
    // A short extra wait before counting lets a second answer, if one came, show up in the count.
    QTest::qWait(20);
    QCOMPARE(record->answers.size(), 1);
    const ChannelAnswer answer = record->answers.first();
    QVERIFY(answer.isSuccess());
    if (accept) {
        QCOMPARE(answer.value.toString(), chosen);
    } else {
        // Cancelling is still a success, with a null value in place of a path.
        QVERIFY(answer.value.isNull());
    } // The keyboard is back where it was.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
}

void TestPlugins::editorOpensAndSavesThroughTheHostFileSelector() {
    QTemporaryDir directory;
    const QString source = directory.filePath(QStringLiteral("source.png"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(solidPng({6, 5}, Qt::blue));
    file.close();

    HostMessenger messenger;
    MainWindow window(messenger);
    // DrawApp receives this messenger, so its Open and Save commands go through the host's file
    // selector.
    auto* app = new DrawApp(window, {}, &messenger);
    window.registerPlugins();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();

    state.openFile();
    QFileDialog* dialog = waitForFileDialog(window);
    QVERIFY2(dialog, "the Open command did not reach the host's file selector");
    // One filter for every picture format the editor reads, PNG and JPEG among them.
    QCOMPARE(dialog->nameFilters().size(), 1);
    QVERIFY(dialog->nameFilters().front().contains(QStringLiteral("*.png")));
    QVERIFY(dialog->nameFilters().front().contains(QStringLiteral("*.jpg")));
    chooseInDialog(dialog, source);
    // Loading finishes after the dialog closes, so the check polls.
    QTRY_VERIFY(state.baseImage.has_value());
    QCOMPARE(state.filePath, source);
    QCOMPARE(state.baseImage->width(), 6);

    // Clearing the path makes Save ask for a name instead of writing back to the source file.
    state.filePath.reset();
    state.saveFile();
    dialog = waitForFileDialog(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save image"));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QString target = directory.filePath(QStringLiteral("saved"));
    chooseInDialog(dialog, target);
    // The name was typed without an extension; the saved path gets ".png" appended, as in "saved"
    // becoming "saved.png".
    QTRY_COMPARE(state.filePath, std::optional<QString>(target + QStringLiteral(".png")));
    QVERIFY(QFile::exists(target + QStringLiteral(".png")));
    QCOMPARE(app->screen()->currentNotification(),
             QStringLiteral("Saved to ") + target + QStringLiteral(".png"));
}

void TestPlugins::saveAsOffersTheEditableKindThroughTheHost() {
    QTemporaryDir directory;
    const QString source = directory.filePath(QStringLiteral("source.png"));
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(solidPng({6, 5}, Qt::blue));
    file.close();

    HostMessenger messenger;
    MainWindow window(messenger);
    auto* app = new DrawApp(window, {}, &messenger);
    window.registerPlugins();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();
    // QCoro::waitFor runs the open to completion before the test continues.
    QVERIFY(QCoro::waitFor(state.openPath(source)));
    // A rectangle mark on the document, which the editable save kind keeps.
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::rectangle, QPointF(1, 1),
                                                         QPointF(4, 4), 0xFFF44336, 1.0));

    // The save runs detached because its dialog has to be answered while it waits.
    async::runDetached(state.documentFiles().saveAs());
    QFileDialog* dialog = waitForFileDialog(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Save image as"));
    QCOMPARE(dialog->nameFilters().size(), 2);
    QCOMPARE(dialog->nameFilters().at(1), QStringLiteral("PNG, keep marks editable (*.png)"));
    // The first filter, the plain PNG kind, is chosen by default.
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(0));
    // The user picks the second file type in the dialog's list.
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    types->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, and activated is the signal a user's choice emits,
    // so it is emitted here by hand.
    emit types->activated(1);
    const QString target = directory.filePath(QStringLiteral("kept"));
    chooseInDialog(dialog, target);
    const QString written = target + QStringLiteral(".png");
    QTRY_COMPARE(state.filePath, std::optional<QString>(written));
    QVERIFY(state.documentFiles().keepsMarks());
    // The written file carries the editable chunk, found by scanning its bytes.
    QVERIFY(pngscan::findChunk(readFileBytes(written), editable_png::chunkType));

    // The next Save As starts at the kind the document is saved in.
    async::runDetached(state.documentFiles().saveAs());
    dialog = waitForFileDialog(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(1));
    dialog->reject();
    // A short wait lets the cancelled save finish before the window and messenger go out of scope.
    QTest::qWait(20);
}

QTEST_MAIN(TestPlugins)
#include "test_plugins.moc"
