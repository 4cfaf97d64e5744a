// Reading the picture from the editor: Copy text onto the real X11
// clipboard (read back with xclip), Find secrets as one history step whose
// redactions then keep the secrets from being read again, and Read codes
// with its Copy and Open.
#include "core/async.h"
#include "editor/editor_screen_state.h"
#include "editor/remembered_settings.h"
#include "editor/tools/tool_catalog.h"
#include "support/desktop_tools.h"
#include "support/fake_editor_ui.h"
#include "support/text_pages.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString clipboardText() {
    return QString::fromUtf8(runTool(QStringLiteral("xclip"),
                                     {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                      QStringLiteral("-o"), QStringLiteral("-t"),
                                      QStringLiteral("UTF8_STRING")})
                                 .output);
}

void setClipboardText(const QByteArray& text) {
    runTool(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")}, text);
}

// Planted secrets, the part of each that must never be read back once
// redacted, and the rule that finds it.
struct Planted {
    QString line;
    QString secret;
    QString rule;
};

std::vector<Planted> planted() {
    return {
        {QStringLiteral("export AWS_ACCESS_KEY_ID=AKIAIOSFODNN7EXAMPLE"),
         QStringLiteral("AKIAIOSFODNN7EXAMPLE"), QStringLiteral("aws_key")},
        {QStringLiteral("git config user.email jane.doe@example.org"),
         QStringLiteral("jane.doe@example.org"), QStringLiteral("email")},
        {QStringLiteral("db_password: Winter2026!Blue"), QStringLiteral("Winter2026"),
         QStringLiteral("labelled")},
        {QStringLiteral("card on file: 4111 1111 1111 1111"), QStringLiteral("1111 1111"),
         QStringLiteral("card")},
        {QStringLiteral("ssh admin@10.20.30.40 -p 2222"), QStringLiteral("10.20.30.40"),
         QStringLiteral("ipv4")},
    };
}

text_pages::Page secretsPage() {
    QStringList lines{QStringLiteral("user@host:~$ cat notes.txt")};
    for (const Planted& secret : planted()) {
        lines << secret.line;
    }
    lines << QStringLiteral("Build finished without errors");
    return text_pages::render(lines, text_pages::Kind::terminal, true, 1.0);
}

QImage qrCode(const QString& text) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("code.png"));
    const ToolRun run = runTool(QStringLiteral("qrencode"),
                                {QStringLiteral("-s"), QStringLiteral("4"), QStringLiteral("-o"),
                                 path, text});
    return run.exitCode == 0 ? QImage(path) : QImage();
}

// The fake screen, answering the reading settings' dialog too.
class ReadingUi : public FakeEditorUi {
public:
    std::optional<ReadingSettingsChoice> readingAnswer;
    ReadingSettingsChoice shownChoice;
    QStringList shownLanguages;
    QCoro::Task<std::optional<ReadingSettingsChoice>>
    askReadingSettings(QStringList installed, std::vector<ReadingRuleEntry> rules,
                       ReadingSettingsChoice current) override {
        questions << QStringLiteral("Reading settings");
        shownLanguages = installed;
        shownChoice = current;
        Q_UNUSED(rules);
        co_return readingAnswer;
    }
};

QKeyEvent key(int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeyEvent(QEvent::KeyPress, code, modifiers);
}

} // namespace

class TestReadingX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyTextOfARegion();
    void wholePictureByShortcut();
    void objectsAreReadAsShown();
    void dragWithTheCopyTextTool();
    void escapeStopsReading();
    void secretsBecomeOneStepOfRedactions();
    void redactedSecretsAreNotReadBack();
    void turnedOffRuleProposesNothing();
    void settingsAreChosenAndRemembered();
    void codesOpenOnlyOnClick_data();
    void codesOpenOnlyOnClick();

private:
    void usePicture(const QImage& image);

    std::unique_ptr<PrivateRuntime> runtime;
    std::unique_ptr<ReadingUi> ui;
    QTemporaryDir config;
    std::unique_ptr<EditorScreenState> state;
    QList<QUrl> opened;
};

void TestReadingX11::initTestCase() {
    qunsetenv("WAYLAND_DISPLAY");
    // Before the first QSettings of this process: the store lives here.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty());
    QVERIFY(text_pages::fontsInstalled());
}

void TestReadingX11::init() {
    runtime = std::make_unique<PrivateRuntime>();
    ui = std::make_unique<ReadingUi>();
    state = std::make_unique<EditorScreenState>();
    state->setUi(ui.get());
    state->setUp();
    opened.clear();
    state->reading().openWebAddress = [this](const QUrl& url) { opened << url; };
    setClipboardText("before");
}

void TestReadingX11::cleanup() {
    state.reset();
    ui.reset();
    runtime.reset();
}

void TestReadingX11::usePicture(const QImage& image) {
    state->baseImage = Raster(image.convertToFormat(QImage::Format_RGB888));
    QCoro::waitFor(state->rebuildDisplay());
}

void TestReadingX11::copyTextOfARegion() {
    const text_pages::Page page = text_pages::render(text_pages::Kind::dialog, false, 1.0);
    usePicture(page.image);
    const QRect region = page.lineBoxes[1].united(page.lineBoxes[3]).adjusted(-5, -4, 5, 4);
    QCoro::waitFor(state->copyTextOf(region));
    QCOMPARE(ui->notifications.value(0), QStringLiteral("Copied 3 lines"));
    QCOMPARE(clipboardText(), page.lines.mid(1, 3).join(QLatin1Char('\n')));
    QVERIFY(!state->reading().busy());
    // Nothing about the document changed.
    QVERIFY(state->undoStack.empty());
    QVERIFY(!state->unsavedChanges);
}

void TestReadingX11::wholePictureByShortcut() {
    const text_pages::Page page = text_pages::render(text_pages::Kind::editor, true, 1.25);
    usePicture(page.image);
    const QKeyEvent press = key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(state->handleKeyEvent(press));
    QVERIFY(state->reading().busy());
    QTRY_VERIFY_WITH_TIMEOUT(!ui->notifications.isEmpty(), 60000);
    QCOMPARE(ui->notifications.front(), QStringLiteral("Copied 8 lines"));
    const QString copied = clipboardText();
    const QString drawn = page.lines.join(QLatin1Char('\n'));
    QVERIFY2(editDistance(drawn, copied) <= drawn.size() / 50, qPrintable(copied));
}

// A text object on the picture is read as the canvas shows it.
void TestReadingX11::objectsAreReadAsShown() {
    QImage blank(700, 200, QImage::Format_RGB888);
    blank.fill(Qt::white);
    usePicture(blank);
    auto label = std::make_shared<DrawObject>(ObjectType::text, QPointF(20, 40), QPointF(20, 40),
                                              0xFF000000, 3.0, QStringLiteral("Quarterly report"));
    label->fontSize = 36;
    state->objects.push_back(label);
    QCoro::waitFor(state->copyTextOf(std::nullopt));
    QCOMPARE(ui->notifications.value(0), QStringLiteral("Copied 1 line"));
    QCOMPARE(clipboardText(), QStringLiteral("Quarterly report"));
}

// The O tool: a drag over two lines copies them; the region outline is
// never made into an object.
void TestReadingX11::dragWithTheCopyTextTool() {
    const text_pages::Page page = text_pages::render(text_pages::Kind::terminal, false, 1.0);
    usePicture(page.image);
    const QKeyEvent letter = key(Qt::Key_O);
    QVERIFY(state->handleKeyEvent(letter));
    QCOMPARE(state->tool, Tool::copyText);
    const QRect region = page.lineBoxes[4].united(page.lineBoxes[5]).adjusted(-6, -4, 6, 4);
    state->onPanStart(region.topLeft());
    state->onPanUpdate(region.center());
    state->onPanUpdate(region.bottomRight());
    state->onPanEnd();
    QVERIFY(!state->pendingObject);
    QTRY_VERIFY_WITH_TIMEOUT(!ui->notifications.isEmpty(), 60000);
    QCOMPARE(ui->notifications.front(), QStringLiteral("Copied 2 lines"));
    // A lone full stop at a line's end (and the space before it) may go unread.
    const QString copied = clipboardText();
    QVERIFY2(editDistance(copied, page.lines.mid(4, 2).join(QLatin1Char('\n'))) <= 2,
             qPrintable(copied));
    QVERIFY(state->objects.empty());
}

void TestReadingX11::escapeStopsReading() {
    // A large picture full of text, so that the read is still running.
    const text_pages::Page page = text_pages::render(text_pages::Kind::editor, false, 1.0);
    QImage large(2400, 1600, QImage::Format_RGB888);
    QPainter painter(&large);
    for (int y = 0; y < large.height(); y += page.image.height()) {
        for (int x = 0; x < large.width(); x += page.image.width()) {
            painter.drawImage(x, y, page.image);
        }
    }
    painter.end();
    usePicture(large);
    async::runDetached(state->copyTextOf(std::nullopt));
    QVERIFY(state->reading().busy());
    QTest::qWait(200);
    const QKeyEvent escape = key(Qt::Key_Escape);
    QVERIFY(state->handleKeyEvent(escape));
    QTRY_VERIFY_WITH_TIMEOUT(!state->reading().busy(), 20000);
    QVERIFY(ui->notifications.isEmpty());
    QCOMPARE(clipboardText(), QStringLiteral("before"));
}

void TestReadingX11::secretsBecomeOneStepOfRedactions() {
    usePicture(secretsPage().image);
    const QKeyEvent press = key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(state->handleKeyEvent(press));
    QTRY_VERIFY_WITH_TIMEOUT(!ui->notifications.isEmpty(), 60000);
    const std::size_t count = state->objects.size();
    QVERIFY2(count >= planted().size() && count <= planted().size() + 1,
             qPrintable(ui->notifications.front()));
    QCOMPARE(state->undoStack.size(), std::size_t(1));
    QCOMPARE(state->tool, Tool::select);
    QCOMPARE(state->selectedIds().size(), count);
    for (const Planted& secret : planted()) {
        const SecretRule& rule = *std::find_if(secretRules().begin(), secretRules().end(),
                                               [&](const SecretRule& r) { return r.id == secret.rule; });
        const bool listed = std::any_of(state->objects.begin(), state->objects.end(), [&](const auto& o) {
            return o->type == ObjectType::redact && !o->mosaic &&
                   o->autoName() == QStringLiteral("Redaction: ") + rule.name.left(20);
        });
        QVERIFY2(listed, qPrintable(rule.name));
    }
    // One undo takes them all away, one redo brings them back.
    QCoro::waitFor(state->undo());
    QVERIFY(state->objects.empty());
    QCoro::waitFor(state->redo());
    QCOMPARE(state->objects.size(), count);
    // Selecting one of them alone and deleting it drops only that one.
    const qint64 first = state->objects.front()->id;
    state->selectFromList(first);
    QCOMPARE(state->selectedIds(), std::vector<qint64>{first});
    state->deleteSelected();
    QCOMPARE(state->objects.size(), count - 1);
    QCoro::waitFor(state->undo());
    // Proposed again: one Delete drops the whole selected group.
    state->objects.clear();
    ui->notifications.clear();
    QCoro::waitFor(state->findSecrets());
    QCOMPARE(state->objects.size(), count);
    const QKeyEvent del = key(Qt::Key_Delete);
    QVERIFY(state->handleKeyEvent(del));
    QVERIFY(state->objects.empty());
}

// With the proposals in place, the picture as shown holds none of the
// secrets: Copy text of the whole picture reads the other lines only.
void TestReadingX11::redactedSecretsAreNotReadBack() {
    usePicture(secretsPage().image);
    QCoro::waitFor(state->findSecrets());
    QVERIFY(!state->objects.empty());
    QCoro::waitFor(state->copyTextOf(std::nullopt));
    const QString copied = clipboardText();
    QVERIFY2(copied.contains(QStringLiteral("Build finished")), qPrintable(copied));
    for (const Planted& secret : planted()) {
        QVERIFY2(!copied.contains(secret.secret), qPrintable(copied));
    }
    // A second search over the redacted picture finds nothing new.
    const std::size_t before = state->objects.size();
    QCoro::waitFor(state->findSecrets());
    QVERIFY2(state->objects.size() == before,
             qPrintable(state->objects.back()->autoName() + QStringLiteral(" in:\n") + copied));
    QCOMPARE(ui->notifications.back(), QStringLiteral("No secrets found"));
}

void TestReadingX11::turnedOffRuleProposesNothing() {
    const text_pages::Page page = text_pages::render(
        {QStringLiteral("mail jane.doe@example.org today")}, text_pages::Kind::dialog, false, 1.0);
    usePicture(page.image);
    state->reading().setRuleEnabled(QStringLiteral("email"), false);
    QCoro::waitFor(state->findSecrets());
    QVERIFY(state->objects.empty());
    QVERIFY(state->undoStack.empty());
    QCOMPARE(ui->notifications.value(0), QStringLiteral("No secrets found"));
    state->reading().setRuleEnabled(QStringLiteral("email"), true);
    QCoro::waitFor(state->findSecrets());
    QCOMPARE(state->objects.size(), std::size_t(1));
}

// The dialog shows English chosen and every rule on at first; what is
// saved there is used at once and comes back in the next run.
void TestReadingX11::settingsAreChosenAndRemembered() {
    new RememberedSettings(*state);
    ui->readingAnswer = ReadingSettingsChoice{{QStringLiteral("eng")},
                                              {QStringLiteral("phone"), QStringLiteral("ipv4")}};
    QCoro::waitFor(state->showReadingSettings());
    QCOMPARE(ui->questions, QStringList{QStringLiteral("Reading settings")});
    QVERIFY(ui->shownLanguages.contains(QStringLiteral("eng")));
    QCOMPARE(ui->shownChoice.languages, QStringList{QStringLiteral("eng")});
    QVERIFY(ui->shownChoice.rulesOff.isEmpty());
    QVERIFY(!state->reading().ruleEnabled(QStringLiteral("ipv4")));
    QVERIFY(state->reading().ruleEnabled(QStringLiteral("email")));

    EditorScreenState next;
    new RememberedSettings(next);
    QCOMPARE(next.reading().languages, QStringList{QStringLiteral("eng")});
    QCOMPARE(next.reading().disabledRules,
             (QSet<QString>{QStringLiteral("phone"), QStringLiteral("ipv4")}));
    // A language no longer installed is dropped when read back.
    QSettings(QStringLiteral("morvale"), QStringLiteral("morvale-draw"))
        .setValue(QStringLiteral("reading/languages"),
                  QStringList{QStringLiteral("xx_gone"), QStringLiteral("eng")});
    EditorScreenState third;
    new RememberedSettings(third);
    QCOMPARE(third.reading().languages, QStringList{QStringLiteral("eng")});
    // Cancel changes nothing.
    ui->readingAnswer.reset();
    QCoro::waitFor(state->showReadingSettings());
    QVERIFY(!state->reading().ruleEnabled(QStringLiteral("phone")));
}

void TestReadingX11::codesOpenOnlyOnClick_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("offersOpen");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("opens");
    const QString address = QStringLiteral("https://example.org/pair?code=7F3K");
    QTest::newRow("open") << address << 2 << true << QStringLiteral("before") << true;
    QTest::newRow("copy") << address << 1 << true << address << false;
    QTest::newRow("close") << address << 0 << true << QStringLiteral("before") << false;
    QTest::newRow("plain text copied") << QStringLiteral("WIFI:S:Home;T:WPA;P:secret;;") << 1
                                       << false << QStringLiteral("WIFI:S:Home;T:WPA;P:secret;;")
                                       << false;
    QTest::newRow("javascript never opens") << QStringLiteral("javascript:alert(1)") << 2 << false
                                            << QStringLiteral("before") << false;
}

void TestReadingX11::codesOpenOnlyOnClick() {
    QFETCH(QString, text);
    QFETCH(int, answer);
    QFETCH(bool, offersOpen);
    QFETCH(QString, clipboard);
    QFETCH(bool, opens);
    QImage screen(600, 400, QImage::Format_RGB888);
    screen.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter(&screen).drawImage(QPoint(200, 80), qrCode(text));
    usePicture(screen);
    ui->choiceAnswers.push_back(answer);
    QCoro::waitFor(state->readCodes());
    QCOMPARE(ui->questions, QStringList{QStringLiteral("QR code")});
    QCOMPARE(ui->lastConfirmBody, text);
    QCOMPARE(ui->lastChoiceButtons.contains(QStringLiteral("Open")), offersOpen);
    QCOMPARE(clipboardText(), clipboard);
    QCOMPARE(opened.size(), opens ? 1 : 0);
    if (opens) {
        QCOMPARE(opened.front(), QUrl(text));
    }
}

QTEST_MAIN(TestReadingX11)
#include "test_reading_x11.moc"
