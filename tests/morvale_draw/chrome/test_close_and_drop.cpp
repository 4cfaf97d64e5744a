// Closing the window with unsaved changes, and files dropped on the editor.
#include "chrome/dialogs.h"
#include "chrome/draw_app.h"
#include "chrome/editor_screen.h"
#include "core/palette.h"
#include "editor/editor_screen_state.h"
#include "support/raster_fixtures.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

QPushButton* cardButton(const char* objectName) {
    ModalCard* card = ModalCard::current();
    return card ? card->findChild<QPushButton*>(QLatin1String(objectName)) : nullptr;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Drags `paths` over the editor and drops them as a file manager would;
// answers whether the editor took the drop.
bool dropFiles(QWidget& target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data.setUrls(urls);
    const QPoint where = target.rect().center();
    QDragEnterEvent enter(where, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(QPointF(where), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

} // namespace

class TestCloseAndDrop : public QObject {
    Q_OBJECT
private slots:
    void closesAtOnceWithoutUnsavedChanges();
    void asksBeforeDiscardingUnsavedChanges();
    void dropOpensPngFilesAsOpenDoes_data();
    void dropOpensPngFilesAsOpenDoes();
    void dropOnUnsavedWorkAsksFirst();
};

void TestCloseAndDrop::closesAtOnceWithoutUnsavedChanges() {
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    app->screen()->state().baseImage = Raster(10, 10, 3);
    QVERIFY(window.close());
    QVERIFY(!window.isVisible());
    QVERIFY(!ModalCard::current());
}

void TestCloseAndDrop::asksBeforeDiscardingUnsavedChanges() {
    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();
    state.baseImage = Raster(10, 10, 3);
    state.unsavedChanges = true;

    QVERIFY(!window.close());
    QTRY_VERIFY(ModalCard::current());
    ModalCard* card = ModalCard::current();
    QCOMPARE(card->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Discard unsaved changes?"));
    QCOMPARE(cardButton("cancelButton")->text(), QStringLiteral("Cancel"));
    QCOMPARE(cardButton("acceptButton")->text(), QStringLiteral("Discard"));
    // Asking again while the card is up opens no second card.
    QVERIFY(!window.close());
    QTest::qWait(20);
    QCOMPARE(ModalCard::current(), card);

    QTest::mouseClick(cardButton("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!ModalCard::current());
    QTest::qWait(20);
    QVERIFY(window.isVisible());
    QVERIFY(state.baseImage.has_value());
    QVERIFY(state.unsavedChanges);

    QVERIFY(!window.close());
    QTRY_VERIFY(ModalCard::current());
    QTest::mouseClick(cardButton("acceptButton"), Qt::LeftButton);
    QTRY_VERIFY(!window.isVisible());
}

void TestCloseAndDrop::dropOpensPngFilesAsOpenDoes_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("notification");
    QTest::newRow("a PNG file") << QStringList{QStringLiteral("shot.png")} << true << true
                                << QString();
    QTest::newRow("upper-case extension")
        << QStringList{QStringLiteral("SHOT.PNG")} << true << true << QString();
    QTest::newRow("named .png, not a PNG") << QStringList{QStringLiteral("fake.png")} << true
                                           << false << QStringLiteral("Failed to decode PNG");
    QTest::newRow("missing file") << QStringList{QStringLiteral("gone.png")} << true << false
                                  << QStringLiteral("Open failed: ");
    QTest::newRow("not a PNG name")
        << QStringList{QStringLiteral("notes.txt")} << false << false << QString();
    QTest::newRow("two files") << QStringList{QStringLiteral("shot.png"),
                                              QStringLiteral("SHOT.PNG")}
                               << false << false << QString();
}

void TestCloseAndDrop::dropOpensPngFilesAsOpenDoes() {
    QFETCH(QStringList, names);
    QFETCH(bool, taken);
    QFETCH(bool, opens);
    QFETCH(QString, notification);
    QTemporaryDir directory;
    writeFile(directory.filePath(QStringLiteral("shot.png")), solidPng({12, 9}, Qt::red));
    writeFile(directory.filePath(QStringLiteral("SHOT.PNG")), solidPng({12, 9}, Qt::red));
    writeFile(directory.filePath(QStringLiteral("fake.png")), "plain text");
    writeFile(directory.filePath(QStringLiteral("notes.txt")), solidPng({12, 9}, Qt::red));
    QStringList paths;
    for (const QString& name : names) {
        paths << directory.filePath(name);
    }

    QMainWindow window;
    auto* app = new DrawApp(window, {});
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();

    QCOMPARE(dropFiles(*app->screen(), paths), taken);
    if (opens) {
        QTRY_VERIFY(state.baseImage.has_value());
        QCOMPARE(state.filePath, std::optional<QString>(paths.first()));
        QCOMPARE(state.baseImage->width(), 12);
        QVERIFY(!state.unsavedChanges);
    } else {
        QTest::qWait(100);
        QVERIFY(!state.baseImage);
    }
    if (notification.isEmpty()) {
        QVERIFY(app->screen()->currentNotification().isEmpty());
    } else {
        QTRY_VERIFY(app->screen()->currentNotification().startsWith(notification));
    }
}

void TestCloseAndDrop::dropOnUnsavedWorkAsksFirst() {
    QTemporaryDir directory;
    const QString first = directory.filePath(QStringLiteral("first.png"));
    const QString dropped = directory.filePath(QStringLiteral("dropped.png"));
    writeFile(first, solidPng({12, 9}, Qt::red));
    writeFile(dropped, solidPng({20, 10}, Qt::blue));

    QMainWindow window;
    auto* app = new DrawApp(window, {first});
    window.resize(900, 600);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    EditorScreenState& state = app->screen()->state();
    QTRY_VERIFY(state.baseImage.has_value());
    state.pushUndo();
    state.objects.push_back(std::make_shared<DrawObject>(ObjectType::line, QPointF(1, 1),
                                                         QPointF(8, 8), palette::red, 3.0));
    state.unsavedChanges = true;
    state.rebuild();

    for (const char* button : {"cancelButton", "acceptButton"}) {
        QVERIFY(dropFiles(*app->screen(), {dropped}));
        QTRY_VERIFY(ModalCard::current());
        QCOMPARE(ModalCard::current()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Discard unsaved changes?"));
        QTest::mouseClick(cardButton(button), Qt::LeftButton);
        QTRY_VERIFY(!ModalCard::current());
        if (QByteArray(button) == "cancelButton") {
            QTest::qWait(100);
            QCOMPARE(state.filePath, std::optional<QString>(first));
            QCOMPARE(state.objects.size(), std::size_t(1));
            QCOMPARE(state.undoStack.size(), std::size_t(1));
        }
    }
    QTRY_COMPARE(state.filePath, std::optional<QString>(dropped));
    QVERIFY(state.objects.empty());
    QCOMPARE(state.baseImage->width(), 20);
}

QTEST_MAIN(TestCloseAndDrop)
#include "test_close_and_drop.moc"
