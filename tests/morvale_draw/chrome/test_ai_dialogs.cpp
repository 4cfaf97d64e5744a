/*
 * Drives the AI generate dialog through the editor screen with real Qt mouse and key events, and
 * checks what the dialog shows, what it sends and what it leaves in the editor state. Each test
 * gets a fresh, shown EditorScreen with an API key from init and a local HTTP server whose address
 * goes into OPENAI_BASE_URL, so the requests can be read back and canned answers queued.
 * openFromTopBar clicks the top bar's AI button and picks up the dialog as the current ModalCard.
 * The tests then choose chips, type, pick dropdown entries and confirm or cancel, and compare the
 * request body, placed objects, notifications and top-bar labels. cleanup destroys the screen
 * before the server.
 */
#include "chrome/ai_dialogs.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/top_bar.h"
#include "editor/editor_screen_state.h"
#include "support/local_http_server.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Expected text after every prompt in the data table: it opens with two line breaks, so it follows
// the typed text as its own paragraph, and in the "Free Prompt, empty" row it is the whole prompt.
const QString framing = QStringLiteral("\n\nShow the whole subject, centered, with a clear margin "
                                       "on every side; nothing cut off by the edges of the image.");

// Matches on the visible label among the children named templateChip and returns nullptr when no
// label matches.
QPushButton* chip(GenerateDialog* dialog, const QString& label) {
    for (QPushButton* candidate :
         dialog->findChildren<QPushButton*>(QStringLiteral("templateChip"))) {
        if (candidate->text() == label) {
            return candidate;
        }
    }
    return nullptr;
}

// Labels come back in findChildren order; an empty list means no template is chosen.
QStringList checkedChips(GenerateDialog* dialog) {
    QStringList labels;
    for (QPushButton* candidate :
         dialog->findChildren<QPushButton*>(QStringLiteral("templateChip"))) {
        if (candidate->isChecked()) {
            labels << candidate->text();
        }
    }
    return labels;
}

// Picks an entry of a dropdown with the keyboard, as a user without the
// mouse would: focus it and step with the arrow keys.
void pick(QComboBox* box, const QString& shown) {
    box->setFocus(Qt::TabFocusReason);
    // findText gives -1 for an unknown entry, which fails the test here and returns from pick
    // before any key is sent.
    const int target = box->findText(shown);
    QVERIFY(target >= 0);
    // Down raises and Up lowers the index, so the loop closes in from either side; from index 0 to
    // 2 it sends Down twice.
    while (box->currentIndex() != target) {
        QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
}

QString estimateText(GenerateDialog* dialog) {
    // Reads the label named estimateLine that shows the price for the current model and quality.
    return dialog->findChild<QLabel*>(QStringLiteral("estimateLine"))->text();
}

} // namespace

// Every slot runs between init and cleanup, so each one sees a new screen and server with no
// requests.
class TestAiDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void freshDialogAndTheEnabledRule();
    void templateChipsAndTheirSubtitles();
    void modelAndQualityChangeTheEstimate();
    void confirmedTemplatesSendTheirRequests_data();
    void confirmedTemplatesSendTheirRequests();
    void cancelChangesNothing();
    void confirmedChoiceStaysWhenTheRequestFails_data();
    void confirmedChoiceStaysWhenTheRequestFails();
    void closingTheWindowWhileTheRequestIsOut();

private:
    GenerateDialog* openFromTopBar();

    // Serves the queued canned answers and records each request's body and headers.
    std::unique_ptr<LocalHttpServer> server;
    std::unique_ptr<EditorScreen> screen;
    // A member, so one temporary directory is made with the test object and serves as HOME for
    // every test in the run.
    QTemporaryDir home;
};

void TestAiDialogs::init() {
    // HOME points into the temporary directory and XDG_CONFIG_HOME is cleared, so configuration
    // paths built from those variables fall inside it.
    qputenv("HOME", home.path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    server = std::make_unique<LocalHttpServer>();
    // The server has to exist first to have a base URL, and the variable is set before the
    // EditorScreen is built.
    qputenv("OPENAI_BASE_URL", server->baseUrl().toUtf8());
    screen = std::make_unique<EditorScreen>();
    screen->resize(1200, 800);
    screen->show();
    // Waiting for exposure lets later clicks and focus checks reach a mapped window.
    QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
    screen->state().apiKey = QStringLiteral("sk-dialog-test");
    // The key is stored on the state, and rebuild runs afterwards so the screen is refreshed from
    // it.
    screen->state().rebuild();
}

void TestAiDialogs::cleanup() {
    // The screen goes first, while the server it may still be talking to is alive.
    screen.reset();
    server.reset();
}

// Returns nullptr when the AI button is absent or disabled, when the current modal is not a
// GenerateDialog, or when the dialog never gets exposed; callers QVERIFY the result.
GenerateDialog* TestAiDialogs::openFromTopBar() {
    auto* ai = screen->topBar()->findChild<IconButton*>(QStringLiteral("aiButton"));
    if (!ai || !ai->isEnabled()) {
        return nullptr;
    }
    QTest::mouseClick(ai, Qt::LeftButton);
    auto* dialog = qobject_cast<GenerateDialog*>(ModalCard::current());
    if (dialog && !QTest::qWaitForWindowExposed(dialog)) {
        return nullptr;
    }
    return dialog;
}

// With no chip chosen, Generate is enabled exactly when the prompt holds at least one character.
void TestAiDialogs::freshDialogAndTheEnabledRule() {
    GenerateDialog* dialog = openFromTopBar();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("AI Generate"));
    QCOMPARE(checkedChips(dialog), QStringList());
    QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("templateSubtitle"))->isVisible());
    QPlainTextEdit* prompt = dialog->promptField();
    QCOMPARE(prompt->toPlainText(), QString());
    // QTRY because focus arrives after the dialog is shown, not at once.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(prompt));
    QPushButton* generate = dialog->generateButton();
    // The button carries the default estimate, the same $0.005 that the estimate line shows for
    // Mini and Low.
    QCOMPARE(generate->text(), QStringLiteral("Generate (~$0.005)"));
    QVERIFY(!generate->isEnabled());
    QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->isEnabled());

    QTest::keyClick(prompt, Qt::Key_A);
    QVERIFY(generate->isEnabled());
    QTest::keyClick(prompt, Qt::Key_Backspace);
    QVERIFY(!generate->isEnabled());
    // Blanks are a prompt: they are not trimmed for this rule.
    QTest::keyClick(prompt, Qt::Key_Space);
    QVERIFY(generate->isEnabled());
    QTest::keyClick(prompt, Qt::Key_Backspace);
    // Return makes a line break, not a confirmation.
    QTest::keyClick(prompt, Qt::Key_Return);
    QCOMPARE(prompt->toPlainText(), QStringLiteral("\n"));
    // The dialog is still the current modal after Return.
    QVERIFY(ModalCard::current() == dialog);

    QTest::keyClick(prompt, Qt::Key_Escape);
    // Escape in the prompt closes the dialog; the short wait then gives any stray request time to
    // reach the server before the count is read.
    QTRY_VERIFY(!ModalCard::current());
    QTest::qWait(50);
    QCOMPARE(server->requests.size(), 0);
}

void TestAiDialogs::templateChipsAndTheirSubtitles() {
    GenerateDialog* dialog = openFromTopBar();
    QVERIFY(dialog);
    QStringList labels;
    for (QPushButton* candidate :
         dialog->findChildren<QPushButton*>(QStringLiteral("templateChip"))) {
        labels << candidate->text();
    }
    // The expected order of the chips as findChildren returns them.
    QCOMPARE(labels, (QStringList{"Logo", "App Icon", "Illustration", "Avatar", "Social Post",
                                  "Web Hero", "Pattern", "Free Prompt"}));
    // The chips wrap onto more than one row inside the card.
    QSet<int> rows;
    for (const QString& label : labels) {
        rows.insert(chip(dialog, label)->mapTo(dialog, QPoint()).y());
    }
    QVERIFY(rows.size() > 1);

    auto* subtitle = dialog->findChild<QLabel*>(QStringLiteral("templateSubtitle"));
    QTest::mouseClick(chip(dialog, QStringLiteral("App Icon")), Qt::LeftButton);
    QCOMPARE(checkedChips(dialog), QStringList{"App Icon"});
    QVERIFY(subtitle->isVisible());
    QCOMPARE(subtitle->text(), QStringLiteral("iOS/Android/macOS icon"));
    // A chosen chip enables Generate even though the prompt is still empty, unlike the rule in the
    // fresh dialog.
    QVERIFY(dialog->generateButton()->isEnabled());
    QTest::mouseClick(chip(dialog, QStringLiteral("Web Hero")), Qt::LeftButton);
    QCOMPARE(checkedChips(dialog), QStringList{"Web Hero"});
    QCOMPARE(subtitle->text(), QStringLiteral("Website banner"));
    // Tapping the chosen chip keeps it chosen.
    QTest::mouseClick(chip(dialog, QStringLiteral("Web Hero")), Qt::LeftButton);
    QCOMPARE(checkedChips(dialog), QStringList{"Web Hero"});
    QVERIFY(dialog->generateButton()->isEnabled());
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!ModalCard::current());
}

// The estimate follows both dropdowns: Mini and Low give $0.005, Standard and High $0.167, Mini
// and Medium $0.011, and the Generate label repeats each figure.
void TestAiDialogs::modelAndQualityChangeTheEstimate() {
    GenerateDialog* dialog = openFromTopBar();
    QVERIFY(dialog);
    auto* model = dialog->findChild<QComboBox*>(QStringLiteral("modelChoice"));
    auto* quality = dialog->findChild<QComboBox*>(QStringLiteral("qualityChoice"));
    QCOMPARE(model->currentText(), QStringLiteral("Mini"));
    QCOMPARE(quality->currentText(), QStringLiteral("Low"));
    QCOMPARE(estimateText(dialog), QStringLiteral("Estimated cost: $0.005"));

    pick(model, QStringLiteral("Standard"));
    pick(quality, QStringLiteral("High"));
    QCOMPARE(estimateText(dialog), QStringLiteral("Estimated cost: $0.167"));
    QCOMPARE(dialog->generateButton()->text(), QStringLiteral("Generate (~$0.167)"));
    pick(model, QStringLiteral("Mini"));
    pick(quality, QStringLiteral("Medium"));
    QCOMPARE(estimateText(dialog), QStringLiteral("Estimated cost: $0.011"));
    QCOMPARE(dialog->generateButton()->text(), QStringLiteral("Generate (~$0.011)"));
    // Escape sent to the quality dropdown still closes the whole dialog.
    QTest::keyClick(quality, Qt::Key_Escape);
    QTRY_VERIFY(!ModalCard::current());
}

// One row per confirmed generation: the chip to click (empty for none), the text typed, whether a
// 1400x800 canvas is loaded first, and the expected prompt, size, background flag and placed
// rectangle.
void TestAiDialogs::confirmedTemplatesSendTheirRequests_data() {
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("withCanvas");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QRectF>("rect");
    // Without a canvas the 1024 square answer is placed at the origin at full size.
    const QRectF whole(QPointF(0, 0), QPointF(1024, 1024));
    // On the 1400x800 canvas a 1024 square answer is placed as a 480 square centred: (1400-480)/2
    // = 460 and (800-480)/2 = 160.
    QTest::newRow("Logo, empty prompt")
        << "Logo"
        << "" << true
        << QStringLiteral("Minimal vector-style logo on transparent background, clean edges, "
                          "professional. ") +
               framing
        << "1024x1024" << true << QRectF(QPointF(460, 160), QPointF(940, 640));
    // A 1536x1024 answer becomes 1200x800, filling the height, and is centred with (1400-1200)/2 =
    // 100.
    QTest::newRow("Web Hero, typed")
        << "Web Hero"
        << "spring sale" << true
        << "Website hero banner, professional photography style, subtle, leave text space on "
           "left. spring sale"
        << "1536x1024" << false << QRectF(QPointF(100, 0), QPointF(1300, 800));
    QTest::newRow("Free Prompt, empty") << "Free Prompt"
                                        << "" << true << framing << "1024x1024" << true
                                        << QRectF(QPointF(460, 160), QPointF(940, 640));
    QTest::newRow("no template, two lines, no canvas")
        << ""
        << "a red fox\nin the snow" << false << QStringLiteral("a red fox\nin the snow") + framing
        << "1024x1024" << true << whole;
}

void TestAiDialogs::confirmedTemplatesSendTheirRequests() {
    QFETCH(QString, preset);
    QFETCH(QString, typed);
    QFETCH(bool, withCanvas);
    QFETCH(QString, prompt);
    QFETCH(QString, size);
    QFETCH(bool, transparent);
    QFETCH(QRectF, rect);
    EditorScreenState& state = screen->state();
    if (withCanvas) {
        state.baseImage = Raster(1400, 800, 3);
        // waitFor makes the display rebuild finish before the dialog opens.
        QCoro::waitFor(state.rebuildDisplay());
    }
    // The canned picture has the dimensions the row expects the request to ask for.
    const QSize picture =
        size == QStringLiteral("1536x1024") ? QSize(1536, 1024) : QSize(1024, 1024);
    server->enqueue(LocalHttpServer::imageAnswer(picture.width(), picture.height()));

    GenerateDialog* dialog = openFromTopBar();
    QVERIFY(dialog);
    if (!preset.isEmpty()) {
        QTest::mouseClick(chip(dialog, preset), Qt::LeftButton);
    }
    // Choosing a chip leaves the focus in the prompt field.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->promptField()));
    // Return is sent only when the field already holds text, so it separates the lines; an empty
    // entry splits to one empty line and types nothing.
    for (const QString& line : typed.split(QLatin1Char('\n'))) {
        if (dialog->promptField()->toPlainText().size() > 0) {
            QTest::keyClick(dialog->promptField(), Qt::Key_Return);
        }
        QTest::keyClicks(dialog->promptField(), line);
    }
    QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
    // The dialog closes first, then exactly one request arrives, and generating must be clear
    // before the results are read.
    QTRY_VERIFY(!ModalCard::current());
    QTRY_COMPARE(server->requests.size(), 1);
    QTRY_VERIFY(!state.generating);

    const QJsonObject body = QJsonDocument::fromJson(server->requests.first().body).object();
    QCOMPARE(body.value("prompt").toString(), prompt);
    QCOMPARE(body.value("size").toString(), size);
    // Model and quality are the editor's defaults, as no dropdown is touched here.
    QCOMPARE(body.value("model").toString(), QStringLiteral("gpt-image-1-mini"));
    QCOMPARE(body.value("quality").toString(), QStringLiteral("low"));
    // The background key is present only for the rows expecting transparency.
    QCOMPARE(body.contains("background"), transparent);
    QCOMPARE(server->requests.first().headers.value("authorization"),
             QByteArray("Bearer sk-dialog-test"));

    // One object is placed with the row's rectangle, and it keeps the typed text.
    QCOMPARE(state.objects.size(), std::size_t(1));
    QCOMPARE(QRectF(state.objects.back()->start, state.objects.back()->end), rect);
    QCOMPARE(state.objects.back()->text, typed);
    if (typed.isEmpty()) {
        QCOMPARE(state.objects.back()->autoName(), QStringLiteral("Image: AI Image"));
    }
    // The cost shows both in the notification and in the spending label, which is visible after a
    // generation.
    QCOMPARE(screen->currentNotification(), QStringLiteral("Generated! $0.005 (session: $0.005)"));
    auto* spending = screen->topBar()->findChild<QLabel*>(QStringLiteral("spendingLabel"));
    QVERIFY(spending->isVisible());
    QCOMPARE(spending->text(), QStringLiteral("$0.005"));
}

// Cancel throws away the chip, prompt and dropdown choices: the state keeps the defaults, nothing
// is sent or placed, and the button tooltip keeps the default price.
void TestAiDialogs::cancelChangesNothing() {
    GenerateDialog* dialog = openFromTopBar();
    QVERIFY(dialog);
    QTest::mouseClick(chip(dialog, QStringLiteral("Logo")), Qt::LeftButton);
    QTest::keyClicks(dialog->promptField(), QStringLiteral("a lighthouse"));
    pick(dialog->findChild<QComboBox*>(QStringLiteral("modelChoice")), QStringLiteral("Standard"));
    pick(dialog->findChild<QComboBox*>(QStringLiteral("qualityChoice")), QStringLiteral("High"));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancelButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!ModalCard::current());
    // The wait gives any request time to arrive before the count is checked.
    QTest::qWait(50);
    const EditorScreenState& state = screen->state();
    QCOMPARE(state.aiModel, QStringLiteral("gpt-image-1-mini"));
    QCOMPARE(state.aiQuality, QStringLiteral("low"));
    QCOMPARE(server->requests.size(), 0);
    QVERIFY(state.objects.empty());
    QCOMPARE(screen->topBar()->findChild<IconButton*>(QStringLiteral("aiButton"))->toolTip(),
             QStringLiteral("AI Generate (~$0.005)"));

    // The next dialog starts again from the editor's choice.
    dialog = openFromTopBar();
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("modelChoice"))->currentText(),
             QStringLiteral("Mini"));
    QCOMPARE(dialog->promptField()->toPlainText(), QString());
    QTest::keyClick(dialog->promptField(), Qt::Key_Escape);
    QTRY_VERIFY(!ModalCard::current());
}

// Two failed answers: a 429 whose JSON body is quoted in the notification, and a body whose base64
// decodes to an SVG snippet that cannot be turned into an image.
void TestAiDialogs::confirmedChoiceStaysWhenTheRequestFails_data() {
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<QString>("notification");
    CannedResponse refused;
    refused.status = 429;
    refused.body = "{\"error\":{\"message\":\"Rate limit\"}}";
    CannedResponse noPicture;
    noPicture.body = R"({"data":[{"b64_json":")" + QByteArray("<svg/>").toBase64() + "\"}]}";
    QTest::newRow("service error") << refused
                                   << "AI generation failed: Exception: OpenAI API error 429: "
                                      "{\"error\":{\"message\":\"Rate limit\"}}";
    QTest::newRow("not a picture")
        << noPicture << "AI generation failed: Exception: the AI image could not be decoded";
}

// Unlike cancel, a confirmed choice is kept after a failure: model and quality stay Standard and
// High, no cost is charged, generating ends, and the tooltip shows the $0.167 price.
void TestAiDialogs::confirmedChoiceStaysWhenTheRequestFails() {
    QFETCH(CannedResponse, response);
    QFETCH(QString, notification);
    server->enqueue(response);
    GenerateDialog* dialog = openFromTopBar();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->promptField(), QStringLiteral("a cat"));
    pick(dialog->findChild<QComboBox*>(QStringLiteral("modelChoice")), QStringLiteral("Standard"));
    pick(dialog->findChild<QComboBox*>(QStringLiteral("qualityChoice")), QStringLiteral("High"));
    QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
    QTRY_COMPARE(screen->currentNotification(), notification);

    const EditorScreenState& state = screen->state();
    QCOMPARE(state.aiModel, QStringLiteral("gpt-image-1"));
    QCOMPARE(state.aiQuality, QStringLiteral("high"));
    QVERIFY(!state.generating);
    QCOMPARE(state.sessionCost, 0.0);
    auto* ai = screen->topBar()->findChild<IconButton*>(QStringLiteral("aiButton"));
    QVERIFY(ai->isVisible());
    QCOMPARE(ai->toolTip(), QStringLiteral("AI Generate (~$0.167)"));
    // The request itself already carried the chosen model.
    QCOMPARE(QJsonDocument::fromJson(server->requests.first().body).object().value("model"),
             QStringLiteral("gpt-image-1"));
}

// The held answer is kept back by the server until release, so the request stays outstanding while
// the screen is destroyed.
void TestAiDialogs::closingTheWindowWhileTheRequestIsOut() {
    CannedResponse held = LocalHttpServer::imageAnswer(32, 32);
    held.held = true;
    server->enqueue(held);
    GenerateDialog* dialog = openFromTopBar();
    QVERIFY(dialog);
    QTest::keyClicks(dialog->promptField(), QStringLiteral("a cat"));
    QTest::mouseClick(dialog->generateButton(), Qt::LeftButton);
    // Waiting for the request makes the state checks below see a generation in flight.
    QTRY_COMPARE(server->requests.size(), 1);
    // The progress indicator stands in for the AI button meanwhile.
    QVERIFY(screen->state().generating);
    QVERIFY(!screen->topBar()->findChild<IconButton*>(QStringLiteral("aiButton"))->isVisible());
    QVERIFY(screen->topBar()->findChild<QWidget*>(QStringLiteral("aiProgress"))->isVisible());

    // Destroying the screen before releasing the answer makes the answer arrive after its receiver
    // is gone.
    screen.reset();
    server->release();
    // The late answer finds no screen: nothing is placed or shown, nothing crashes.
    QTest::qWait(300);
    QVERIFY(!ModalCard::current());
}

QTEST_MAIN(TestAiDialogs)
#include "test_ai_dialogs.moc"
