// The Save As dialog the window shows itself (no host file selector): its
// file types, the one it starts at, and the one the user picks.
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "core/async.h"
#include "editor/document_files.h"
#include "editor/editor_screen_state.h"
#include "files/editable_png.h"
#include "raster/png_codec.h"
#include "raster/png_scan.h"
#include "support/png_reader.h"
#include "support/raster_fixtures.h"

#include <QComboBox>
#include <QCoroTask>
#include <QFileDialog>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Polls for up to 5 seconds and re-checks visibility on return, so the result is null whenever no
// dialog became visible in time.
QFileDialog* shownFileDialog(QWidget& window) {
    QFileDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            found = window.findChild<QFileDialog*>();
            return found && found->isVisible();
        },
        5000);
    return found && found->isVisible() ? found : nullptr;
}

} // namespace

class TestSaveAsDialog : public QObject {
    Q_OBJECT
private slots:
    void offersTheEditableKindAndStartsAtTheDocuments();
};

void TestSaveAsDialog::offersTheEditableKindAndStartsAtTheDocuments() {
    QTemporaryDir directory;
    const QString source = directory.filePath(QStringLiteral("source.png"));
    writeFileBytes(source, solidPng({8, 6}, Qt::blue));
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();
    // Waited for synchronously, so the document has a picture before the line is added on top of
    // it.
    QVERIFY(QCoro::waitFor(state.openPath(source)));
    // An object on the picture, which the editable PNG kind keeps as a chunk in the file.
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(1, 1),
                                                         QPointF(6, 4), 0xFF4CAF50, 2.0));

    // Not awaited: the dialog blocks the coroutine, so the test drives the dialog and checks the
    // state afterwards.
    async::runDetached(state.documentFiles().saveAs());
    QFileDialog* dialog = shownFileDialog(window);
    QVERIFY(dialog);
    QCOMPARE(dialog->nameFilters().size(), 2);
    QCOMPARE(dialog->nameFilters().at(1), QStringLiteral("PNG, keep marks editable (*.png)"));
    // The dialog starts at the first kind, not the editable one.
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(0));
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    types->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal a user's choice would send is emitted
    // by hand.
    emit types->activated(1);
    // Qt's own dialog takes the name; what the editor makes of the type
    // chosen is under test here.
    dialog->selectFile(directory.filePath(QStringLiteral("kept")));
    // accept is a slot, so it can be invoked by name.
    QMetaObject::invokeMethod(dialog, "accept");

    // The suffix is added: the name "kept" is written as kept.png.
    const QString written = directory.filePath(QStringLiteral("kept.png"));
    QTRY_COMPARE(state.filePath, std::optional<QString>(written));
    QVERIFY(state.documentFiles().keepsMarks());
    // The written file must carry the chunk that holds the editable objects.
    QVERIFY(pngscan::findChunk(readFileBytes(written), editable_png::chunkType));

    async::runDetached(state.documentFiles().saveAs());
    // Waits until the first dialog is gone and only the new one exists, so findChild cannot return
    // the old one.
    QTRY_VERIFY(window.findChildren<QFileDialog*>().size() == 1);
    dialog = shownFileDialog(window);
    QVERIFY(dialog);
    // A second Save As starts at the kind picked last.
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(1));
    dialog->reject();
    // Lets the event loop handle the rejection and end the detached task.
    QTest::qWait(20);
}

QTEST_MAIN(TestSaveAsDialog)
#include "test_save_as_dialog.moc"
