/*
 * Checks where the editor finds its API key and what the Settings dialog does with it. The test
 * runs under a private D-Bus session with its own keyring and a temporary home. There are four
 * sources: the keyring, the preference, the environment and the ai.env file. Synchronous helpers
 * wrap the coroutine API so each source can be set and read directly. Before every test, init
 * empties all four sources, so results cannot leak between rows. The last test stops the keyring,
 * so it must stay last.
 */
#include "ai/api_key_store.h"
#include "chrome/ai_dialogs.h"
#include "chrome/editor_screen.h"
#include "chrome/icon_button.h"
#include "chrome/top_bar.h"
#include "core/editor_error.h"
#include "editor/editor_screen_state.h"
#include "support/private_secret_service.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using OptionalText = std::optional<QString>;

namespace {

// Blocks on the lookup coroutine and returns whichever key the lookup order picks, or nullopt.
OptionalText load() {
    return QCoro::waitFor(loadApiKey());
}

// Turns a task into a result that can be compared: nullopt when it finishes, or the message of an
// EditorError it throws. Any other exception passes through.
QCoro::Task<OptionalText> failureOf(QCoro::Task<> task) {
    try {
        co_await task;
    } catch (const EditorError& error) {
        co_return error.message();
    }
    co_return std::nullopt;
}

// The key is handed to saveApiKey as given. Trimming happens in the dialog, not here.
OptionalText save(const QString& key) {
    return QCoro::waitFor(failureOf(saveApiKey(key)));
}

OptionalText clear() {
    return QCoro::waitFor(failureOf(clearApiKey()));
}

// Writes or removes the older preference entry, using the same organisation and application names
// as the editor, so the editor reads it.
void setPreference(const OptionalText& value) {
    QSettings settings(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
    if (value) {
        settings.setValue(QStringLiteral("openai_api_key"), *value);
    } else {
        settings.remove(QStringLiteral("openai_api_key"));
    }
}

bool preferenceHoldsKey() {
    QSettings settings(QStringLiteral("morvale"), QStringLiteral("morvale-draw"));
    return settings.contains(QStringLiteral("openai_api_key"));
}

// An empty value sets the variable to empty rather than unsetting it. The lookup must treat that
// as absent.
void setEnvironmentKey(const OptionalText& value) {
    if (value) {
        qputenv("OPENAI_API_KEY", value->toUtf8());
    } else {
        qunsetenv("OPENAI_API_KEY");
    }
}

// The file sits under HOME, which main points at a temporary directory. Truncate makes an empty
// content erase any earlier key. QVERIFY in this void helper only returns from the helper when it
// fails.
void writeAiEnv(const QByteArray& content) {
    const QString directory = qEnvironmentVariable("HOME") + QStringLiteral("/.config/morvale");
    QDir().mkpath(directory);
    QFile file(directory + QStringLiteral("/ai.env"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Looks a dialog button up by its object name, not by its label.
QPushButton* dialogButton(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

// Lists the ways a Settings dialog can close. The metatype declaration lets this enum serve as a
// QTest data column.
enum class SettingsAction { blanksSaved, clearKey, cancel, escape, scrimClick };

} // namespace

Q_DECLARE_METATYPE(SettingsAction)

class TestApiKeyStore : public QObject {
    Q_OBJECT
public:
    explicit TestApiKeyStore(PrivateSecretService& service) : service_(service) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lookupOrder_data();
    void lookupOrder();
    void clearRemovesBothStores();
    void keyFoundAtStartEnablesTheAiButton();
    void settingsSavesTheTrimmedKeyInTheStore();
    void settingsEndings_data();
    void settingsEndings();
    void settingsShowsTheSessionCostOnlyOnceSpent();
    void keyNeverLeaves();
    // Runs last: it stops the keyring.
    void withoutSecretServiceOtherSourcesStillServe();

private:
    EditorScreen& openScreen();
    SettingsDialog* openSettings(QCoro::Task<>& task);

    // The keyring process is owned by main, which outlives this object.
    PrivateSecretService& service_;
    std::unique_ptr<EditorScreen> screen_;
};

void TestApiKeyStore::initTestCase() {
    QVERIFY(service_.startKeyring());
}

// Clearing last also removes a key left in the preference. It must succeed while the keyring runs.
void TestApiKeyStore::init() {
    setEnvironmentKey(std::nullopt);
    writeAiEnv(QByteArray());
    setPreference(std::nullopt);
    QCOMPARE(clear(), std::nullopt);
}

// Destroys the screen so no dialog or coroutine outlives the test.
void TestApiKeyStore::cleanup() {
    screen_.reset();
}

EditorScreen& TestApiKeyStore::openScreen() {
    screen_ = std::make_unique<EditorScreen>();
    screen_->resize(1000, 700);
    screen_->show();
    return *screen_;
}

// The task finishes only when the dialog closes. Callers therefore close the dialog first and then
// wait on the task. The dialog is found as the current modal card. The function returns nullptr
// when the dialog never becomes visible.
SettingsDialog* TestApiKeyStore::openSettings(QCoro::Task<>& task) {
    task = screen_->state().showSettingsDialog();
    auto* dialog = qobject_cast<SettingsDialog*>(ModalCard::current());
    if (dialog && !QTest::qWaitForWindowExposed(dialog)) {
        return nullptr;
    }
    return dialog;
}

// Rows walk the order keyring, preference, environment, file. At each step a present source hides
// every later one, while an empty one is skipped.
void TestApiKeyStore::lookupOrder_data() {
    QTest::addColumn<OptionalText>("stored");
    QTest::addColumn<OptionalText>("preference");
    QTest::addColumn<OptionalText>("environment");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<OptionalText>("expected");
    const auto text = [](const char* value) { return OptionalText(QString::fromUtf8(value)); };
    const OptionalText none;
    const QByteArray file = "OPENAI_API_KEY=sk-file\n";
    QTest::newRow("stored beats everything")
        << text("sk-stored") << text("sk-pref") << text("sk-env") << file << text("sk-stored");
    QTest::newRow("older preference next")
        << none << text("sk-pref") << text("sk-env") << file << text("sk-pref");
    QTest::newRow("empty preference counts as absent")
        << none << text("") << text("sk-env") << file << text("sk-env");
    QTest::newRow("environment before the file")
        << none << none << text("sk-env") << file << text("sk-env");
    QTest::newRow("empty environment falls through to the file")
        << none << none << text("") << file << text("sk-file");
    // A key saved straight to the store keeps its spaces. Only the dialog trims.
    QTest::newRow("used without trimming")
        << text(" sk-stored ") << none << none << QByteArray() << text(" sk-stored ");
    QTest::newRow("nothing anywhere") << none << none << none << QByteArray() << none;
}

void TestApiKeyStore::lookupOrder() {
    QFETCH(OptionalText, stored);
    QFETCH(OptionalText, preference);
    QFETCH(OptionalText, environment);
    QFETCH(QByteArray, file);
    QFETCH(OptionalText, expected);
    // Only a present stored value is saved. For the other rows, init has already emptied the
    // keyring.
    if (stored) {
        QCOMPARE(save(*stored), std::nullopt);
    }
    setPreference(preference);
    setEnvironmentKey(environment);
    writeAiEnv(file);
    QCOMPARE(load(), expected);
}

// Checks that clearing removes the keyring entry and the preference together. It also checks that
// clearing an empty store is no error, and that saving an empty key acts as a clear.
void TestApiKeyStore::clearRemovesBothStores() {
    QCOMPARE(save(QStringLiteral("sk-one")), std::nullopt);
    // A later save replaces the earlier key.
    QCOMPARE(save(QStringLiteral("sk-two")), std::nullopt);
    QCOMPARE(load(), QStringLiteral("sk-two"));
    setPreference(QStringLiteral("sk-pref"));

    QCOMPARE(clear(), std::nullopt);
    QVERIFY(!preferenceHoldsKey());
    QCOMPARE(load(), std::nullopt);
    // Clearing what is not there is no error; saving nothing clears too.
    QCOMPARE(clear(), std::nullopt);
    QCOMPARE(save(QStringLiteral("sk-three")), std::nullopt);
    QCOMPARE(save(QString()), std::nullopt);
    QCOMPARE(load(), std::nullopt);
}

// The editor loads the key by itself when the screen opens. The stored key must win over the
// environment and enable the AI button.
void TestApiKeyStore::keyFoundAtStartEnablesTheAiButton() {
    QCOMPARE(save(QStringLiteral("sk-stored")), std::nullopt);
    setEnvironmentKey(QStringLiteral("sk-env"));
    EditorScreen& screen = openScreen();
    auto* ai = screen.topBar()->findChild<IconButton*>(QStringLiteral("aiButton"));
    // The start-up lookup is asynchronous, so the check retries until it has answered.
    QTRY_COMPARE(screen.state().apiKey, QStringLiteral("sk-stored"));
    QVERIFY(ai->isEnabled());
    // The tooltip estimates one image at the starting model and quality, formatted by
    // formatDollars.
    QCOMPARE(ai->toolTip(), QStringLiteral("AI Generate (~$0.005)"));

    // The Settings button opens the dialog prefilled with the key in use.
    QTest::mouseClick(screen.topBar()->findChild<IconButton*>(QStringLiteral("settingsButton")),
                      Qt::LeftButton);
    auto* dialog = qobject_cast<SettingsDialog*>(ModalCard::current());
    QVERIFY(dialog);
    QCOMPARE(dialog->keyField()->text(), QStringLiteral("sk-stored"));
    QTest::mouseClick(dialogButton(dialog, "cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!ModalCard::current());
}

// Starts with no key anywhere. The session cost label must be absent while nothing has been spent.
void TestApiKeyStore::settingsSavesTheTrimmedKeyInTheStore() {
    EditorScreen& screen = openScreen();
    EditorScreenState& state = screen.state();
    QCoro::waitFor(state.loadApiKeyAtStart());
    QCOMPARE(state.apiKey, std::nullopt);

    QCoro::Task<> task;
    SettingsDialog* dialog = openSettings(task);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(),
             QStringLiteral("Settings"));
    auto* heading = dialog->findChild<QLabel*>(QStringLiteral("keyHeading"));
    QCOMPARE(heading->text(), QStringLiteral("OpenAI API Key"));
    QVERIFY(heading->font().bold());
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("keyHint"))->text(),
             QStringLiteral("Used for AI image generation. Get a key at platform.openai.com"));
    QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("sessionCost")));
    QLineEdit* field = dialog->keyField();
    QCOMPARE(field->text(), QString());
    QCOMPARE(field->placeholderText(), QStringLiteral("sk-\u2026"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));

    QTest::keyClicks(field, QStringLiteral("  sk-typed-1  "));
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    // The typed text has 14 characters, spaces included, and the password field shows one bullet
    // per character.
    QCOMPARE(field->displayText(), QString(14, QChar(0x2022)));
    QStringList labels;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        QVERIFY(button->isEnabled());
        labels << button->text();
    }
    // The buttons are listed in the order findChildren returns them.
    QCOMPARE(labels, (QStringList{"Cancel", "Clear Key", "Save"}));
    QTest::mouseClick(dialogButton(dialog, "saveButton"), Qt::LeftButton);
    QCoro::waitFor(std::move(task));

    QCOMPARE(state.apiKey, QStringLiteral("sk-typed-1"));
    QCOMPARE(load(), QStringLiteral("sk-typed-1"));
    // A successful save goes to the keyring only, never to the preference, and raises no
    // notification.
    QVERIFY(!preferenceHoldsKey());
    QCOMPARE(screen.currentNotification(), QString());
}

// Only Save and Clear Key change the key. Saving blanks trims to nothing and clears like Clear
// Key. After a clear, the next start falls back to the environment, because the preference is
// removed too. Cancel, Escape and a click beside the card keep the stored key and the preference.
void TestApiKeyStore::settingsEndings_data() {
    QTest::addColumn<SettingsAction>("action");
    QTest::addColumn<OptionalText>("inUse");
    QTest::addColumn<OptionalText>("nextStart");
    const OptionalText stored(QStringLiteral("sk-stored"));
    const OptionalText environment(QStringLiteral("sk-env"));
    QTest::newRow("blanks saved remove the stored key")
        << SettingsAction::blanksSaved << OptionalText() << environment;
    QTest::newRow("Clear Key") << SettingsAction::clearKey << OptionalText() << environment;
    QTest::newRow("Cancel") << SettingsAction::cancel << stored << stored;
    QTest::newRow("Escape") << SettingsAction::escape << stored << stored;
    QTest::newRow("click beside the card") << SettingsAction::scrimClick << stored << stored;
}

void TestApiKeyStore::settingsEndings() {
    QFETCH(SettingsAction, action);
    QFETCH(OptionalText, inUse);
    QFETCH(OptionalText, nextStart);
    QCOMPARE(save(QStringLiteral("sk-stored")), std::nullopt);
    setPreference(QStringLiteral("sk-pref"));
    setEnvironmentKey(QStringLiteral("sk-env"));
    EditorScreen& screen = openScreen();
    EditorScreenState& state = screen.state();
    QCoro::waitFor(state.loadApiKeyAtStart());
    QCOMPARE(state.apiKey, QStringLiteral("sk-stored"));

    QCoro::Task<> task;
    SettingsDialog* dialog = openSettings(task);
    QVERIFY(dialog);
    QLineEdit* field = dialog->keyField();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    // Typing first shows that only Save takes the field's text.
    QTest::keySequence(field, QKeySequence::SelectAll);
    QTest::keyClicks(field, QStringLiteral("   "));
    switch (action) {
    case SettingsAction::blanksSaved:
        QTest::mouseClick(dialogButton(dialog, "saveButton"), Qt::LeftButton);
        break;
    case SettingsAction::clearKey:
        QTest::mouseClick(dialogButton(dialog, "clearKeyButton"), Qt::LeftButton);
        break;
    case SettingsAction::cancel:
        QTest::mouseClick(dialogButton(dialog, "cancelButton"), Qt::LeftButton);
        break;
    case SettingsAction::escape:
        QTest::keyClick(field, Qt::Key_Escape);
        break;
    case SettingsAction::scrimClick:
        // The point (3, 3) of the dialog lies beside its card, on the surrounding area.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        break;
    }
    QCoro::waitFor(std::move(task));
    QVERIFY(!ModalCard::current());
    QCOMPARE(state.apiKey, inUse);
    QCOMPARE(screen.topBar()->findChild<IconButton*>(QStringLiteral("aiButton"))->isEnabled(),
             inUse.has_value());
    // The preference set at the start of this test survives exactly when the key stays in use.
    QCOMPARE(preferenceHoldsKey(), inUse.has_value());
    QCOMPARE(load(), nextStart);
}

// A cost of 0.005 + 0.011 must show as $0.016.
void TestApiKeyStore::settingsShowsTheSessionCostOnlyOnceSpent() {
    EditorScreen& screen = openScreen();
    screen.state().sessionCost = 0.005 + 0.011;
    QCoro::Task<> task;
    SettingsDialog* dialog = openSettings(task);
    QVERIFY(dialog);
    auto* cost = dialog->findChild<QLabel*>(QStringLiteral("sessionCost"));
    QVERIFY(cost);
    QVERIFY(cost->isVisible());
    QCOMPARE(cost->text(), QStringLiteral("Session cost so far: $0.016"));
    QTest::keyClick(dialog->keyField(), Qt::Key_Escape);
    QCoro::waitFor(std::move(task));
}

// Checks that a saved key is absent from standard error, from every file under the temporary home,
// and from the command line of every process. The check covers both saving through the dialog and
// reloading at a fresh start.
void TestApiKeyStore::keyNeverLeaves() {
    const QString key = QStringLiteral("sk-proj-Leak1Check2Value3");
    // Everything written on standard error meanwhile goes to a file.
    QTemporaryDir capture;
    const QString errPath = capture.path() + QStringLiteral("/stderr.txt");
    // Flushing first sends earlier output to the real stderr before the descriptor is swapped to
    // the capture file.
    fflush(stderr);
    const int savedErr = dup(STDERR_FILENO);
    FILE* errFile = fopen(errPath.toLocal8Bit().constData(), "w");
    dup2(fileno(errFile), STDERR_FILENO);

    {
        EditorScreen& screen = openScreen();
        QCoro::Task<> task;
        SettingsDialog* dialog = openSettings(task);
        QVERIFY(dialog);
        QTest::keyClicks(dialog->keyField(), key);
        QTest::mouseClick(dialogButton(dialog, "saveButton"), Qt::LeftButton);
        QCoro::waitFor(std::move(task));
        QCOMPARE(screen.state().apiKey, key);
        QCOMPARE(load(), key);
        // Opening a second screen repeats the start-up lookup, so that path is captured as well.
        screen_.reset();
        openScreen();
        QTRY_COMPARE(screen_->state().apiKey, key);
    }

    // Pending output is flushed into the capture before the original stderr comes back. The saved
    // descriptor is closed afterwards.
    fflush(stderr);
    dup2(savedErr, STDERR_FILENO);
    close(savedErr);
    fclose(errFile);

    const QByteArray secret = key.toUtf8();
    QFile err(errPath);
    QVERIFY(err.open(QIODevice::ReadOnly));
    QVERIFY(!err.readAll().contains(secret));
    // Nothing the editor wrote below its home holds the key, the
    // preference store included.
    int files = 0;
    // The walk includes hidden files and subdirectories, which covers the preference file under
    // the configuration directory.
    QDirIterator it(qEnvironmentVariable("HOME"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(secret), qPrintable(file.fileName()));
        ++files;
    }
    // init writes ai.env, so an empty walk would mean the scan looked in the wrong place.
    QVERIFY(files > 0);
    // No process carries it in its arguments.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + entry + QStringLiteral("/cmdline"));
        if (cmdline.open(QIODevice::ReadOnly)) {
            QVERIFY(!cmdline.readAll().contains(secret));
        }
    }
}

// With the keyring stopped, the store reads as empty and clearing is a no-op. The preference,
// environment and file still serve. A key saved in the dialog is kept for this run only, with a
// notice that gives a reason but not the key.
void TestApiKeyStore::withoutSecretServiceOtherSourcesStillServe() {
    QCOMPARE(save(QStringLiteral("sk-stored")), std::nullopt);
    service_.stopKeyring();

    // Nothing to remove from a store that is not there.
    QCOMPARE(clear(), std::nullopt);
    // The unreachable store counts as empty: environment, then the file.
    setEnvironmentKey(QStringLiteral("sk-env"));
    QCOMPARE(load(), QStringLiteral("sk-env"));
    setEnvironmentKey(QString());
    writeAiEnv("OPENAI_API_KEY=sk-file\n");
    QCOMPARE(load(), QStringLiteral("sk-file"));
    setEnvironmentKey(std::nullopt);
    writeAiEnv(QByteArray());
    setPreference(QStringLiteral("sk-pref"));
    // Before the keyring stopped, it held sk-stored. The preference answering here shows the
    // unreachable keyring is passed over rather than blocking the lookup.
    QCOMPARE(load(), QStringLiteral("sk-pref"));
    setPreference(std::nullopt);

    // A key saved now serves this run; the user learns it was not kept.
    EditorScreen& screen = openScreen();
    EditorScreenState& state = screen.state();
    QCoro::waitFor(state.loadApiKeyAtStart());
    QCOMPARE(state.apiKey, std::nullopt);
    QCoro::Task<> task;
    SettingsDialog* dialog = openSettings(task);
    QVERIFY(dialog);
    QTest::keyClicks(dialog->keyField(), QStringLiteral("sk-run-only"));
    QTest::mouseClick(dialogButton(dialog, "saveButton"), Qt::LeftButton);
    QCoro::waitFor(std::move(task));
    QCOMPARE(state.apiKey, QStringLiteral("sk-run-only"));
    const QString notice = screen.currentNotification();
    QVERIFY2(notice.startsWith(QStringLiteral("Could not store the key: ")), qPrintable(notice));
    QVERIFY(notice.size() > QStringLiteral("Could not store the key: ").size());
    QVERIFY(!notice.contains(QStringLiteral("sk-run-only")));
    // The failed save leaves nothing for the next start, so it did not fall back to writing the
    // preference.
    QCOMPARE(load(), std::nullopt);
}

// HOME and XDG_CONFIG_HOME are set before QApplication exists, so QSettings and the ai.env helper
// use the temporary home. The OpenAI variables are unset so the machine's own key cannot answer a
// lookup. Without the private session bus there is no keyring, and the run stops with exit code 1.
int main(int argc, char** argv) {
    // The editor's home and preference store live in a directory of this
    // run; the keyring keeps its files elsewhere.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qunsetenv("OPENAI_API_KEY");
    qunsetenv("OPENAI_BASE_URL");
    QApplication app(argc, argv);
    PrivateSecretService service;
    if (!service.startBus()) {
        qCritical("could not start a private D-Bus session bus");
        return 1;
    }
    TestApiKeyStore test(service);
    return QTest::qExec(&test, argc, argv);
}

#include "test_api_key_store.moc"
