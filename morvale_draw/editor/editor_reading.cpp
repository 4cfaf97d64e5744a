/*
 * Reads text and codes out of the picture as it is shown, and proposes redactions for secrets
 * found in that text. copyTextOf, findSecrets and readCodes each take a snapshot through shownNow,
 * burn it on a worker and read the result. Each of them wraps the work in reading().beginRead and
 * endRead. copyTextOf and findSecrets pass what beginRead returns as the request's stop field.
 * Results reach the user through notify, through dialogs from ui(), or through the desktop
 * backend, which copies text to the clipboard from a private temporary file. showReadingSettings
 * edits the languages and disabled secret rules that later reads use.
 */
#include "core/async.h"
#include "core/editor_error.h"
#include "core/palette.h"
#include "desktop/desktop_backend.h"
#include "editor/editor_screen_state.h"
#include "editor/editor_ui.h"
#include "files/private_temp.h"
#include "reading/code_reading.h"
#include "reading/secret_rules.h"
#include "reading/text_recognition.h"
#include "render/rasterize.h"

#include <QDesktopServices>

namespace {

// Puts plain text on the clipboard through a private temporary file that the
// desktop's tool reads; the reason it failed, or none.
QCoro::Task<std::optional<QString>> copyTextThroughFile(std::shared_ptr<DesktopBackend> backend,
                                                        QPointer<QObject> owner, QString text) {
    // An EditorError from making the file or from the copy becomes the returned reason. The
    // remover is declared before the copy is awaited, so it lives until the copy has finished.
    try {
        const QString path = createPrivateTempFile(QStringLiteral("morvale_text_"), text.toUtf8());
        const TempFileRemover remover(path);
        auto copying = backend->copyText(path, owner);
        co_await copying;
    } catch (const EditorError& error) {
        co_return error.message();
    }
    co_return std::nullopt;
}

// What the canvas shows now, handed to a worker: the background and copies
// of the objects, which edits made meanwhile do not reach.
struct ShownPicture {
    Raster background;
    ObjectList objects;
};

// Each object is cloned, so the worker keeps its own objects. baseImage is dereferenced without a
// check, so every caller checks it first.
ShownPicture shownNow(const EditorScreenState& state) {
    ShownPicture shown{*state.baseImage, {}};
    shown.objects.reserve(state.objects.size());
    for (const DrawObjectPtr& object : state.objects) {
        shown.objects.push_back(object->clone());
    }
    return shown;
}

// The picture as saving burns it: every object, redactions too, drawn into
// a copy of the background, so what lies under a redaction is never read.
// Without objects the background itself is read, uncopied.
QImage burnt(const ShownPicture& shown) {
    if (shown.objects.empty()) {
        return shown.background.image();
    }
    // When the copy fails, a null image is returned. recogniseShown reports that as a memory
    // failure, and readCodes treats it as no codes.
    Raster copy = shown.background.detachedCopy();
    if (copy.isNull()) {
        return {};
    }
    rasterizeObjects(copy, shown.objects);
    return copy.image();
}

// A picture that cannot be made becomes a failure result rather than being passed on to
// recogniseText.
RecognitionResult recogniseShown(const ShownPicture& shown, QRect region,
                                 const RecognitionRequest& request) {
    const QImage picture = burnt(shown);
    if (picture.isNull()) {
        RecognitionResult result;
        result.failure = QStringLiteral("there is not enough memory to read the picture");
        return result;
    }
    return recogniseText(picture, region, request);
}

// For example, 1 gives "Copied 1 line" and 3 gives "Copied 3 lines".
QString linesCopied(std::size_t lines) {
    return lines == 1 ? QStringLiteral("Copied 1 line")
                      : QStringLiteral("Copied %1 lines").arg(lines);
}

} // namespace

// Needs both a picture and a desktop backend. With no region, an empty QRect is passed on as the
// area.
QCoro::Task<> EditorScreenState::copyTextOf(std::optional<QRect> region) {
    if (!baseImage || !desktop) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    // The shared_ptr copy keeps this backend alive across the awaits, even if desktop is replaced
    // meanwhile.
    const std::shared_ptr<DesktopBackend> backend = desktop;
    RecognitionRequest request;
    request.languages = reading().languages;
    request.stop = reading().beginRead();
    const ShownPicture shown = shownNow(*this);
    const QRect area = region.value_or(QRect());
    auto work = [shown, area, request]() { return recogniseShown(shown, area, request); };
    std::optional<RecognitionResult> result = co_await async::inWorker(this, std::move(work));
    if (!stillAttached(guard)) {
        co_return;
    }
    reading().endRead();
    // A read that was stopped, or a worker that gave nothing, ends without any notification.
    if (!result || result->stopped) {
        co_return;
    }
    if (result->failure) {
        notify(QStringLiteral("Copy text failed: ") + *result->failure);
        co_return;
    }
    if (result->text.lines.empty()) {
        notify(QStringLiteral("No text found"));
        co_return;
    }
    const QString text = result->text.plainText();
    auto copying = copyTextThroughFile(backend, this, text);
    const std::optional<QString> failure = co_await copying;
    if (!stillAttached(guard)) {
        co_return;
    }
    notify(failure ? QStringLiteral("Copy text failed: ") + *failure
                   : linesCopied(result->text.lines.size()));
}

QCoro::Task<> EditorScreenState::findSecrets() {
    if (!baseImage) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    RecognitionRequest request;
    request.languages = reading().languages;
    request.stop = reading().beginRead();
    const ShownPicture shown = shownNow(*this);
    const QSet<QString> disabled = reading().disabledRules;
    // The serial is captured so that results for a picture closed or replaced during the read are
    // dropped below.
    const quint64 document = documentSerial();
    struct Found {
        RecognitionResult read;
        std::vector<SecretFinding> secrets;
    };
    auto work = [shown, request, disabled]() {
        Found found{recogniseShown(shown, QRect(), request), {}};
        // Secrets are searched for only when the text was read without failing or being stopped.
        if (!found.read.failure && !found.read.stopped) {
            found.secrets = ::findSecrets(found.read.text, disabled);
        }
        return found;
    };
    std::optional<Found> found = co_await async::inWorker(this, std::move(work));
    if (!stillAttached(guard)) {
        co_return;
    }
    reading().endRead();
    // Proposals for a picture that is no longer open mean nothing.
    if (!found || found->read.stopped || documentSerial() != document || !baseImage) {
        co_return;
    }
    if (found->read.failure) {
        notify(QStringLiteral("Find secrets failed: ") + *found->read.failure);
        co_return;
    }
    // The returned count of proposed redactions decides the message. Zero means either that
    // nothing was found or that nothing was proposed.
    const int proposed = reading().proposeRedactions(
        found->secrets, QSize(baseImage->width(), baseImage->height()), palette::black,
        pixelSize, annotations().redactMosaic);
    if (proposed == 0) {
        notify(QStringLiteral("No secrets found"));
        co_return;
    }
    notify(proposed == 1 ? QStringLiteral("1 secret found: check the redaction, then delete "
                                          "it if it is wrong")
                         : QStringLiteral("%1 secrets found: check the redactions, then delete "
                                          "the wrong ones")
                               .arg(proposed));
}

// Here the return of beginRead is not put into any request, so this read is not given a stop. The
// whole picture is read when region is empty.
QCoro::Task<> EditorScreenState::readCodes(std::optional<QRect> region) {
    if (!baseImage) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    const std::shared_ptr<DesktopBackend> backend = desktop;
    reading().beginRead();
    const ShownPicture shown = shownNow(*this);
    const QRect area = region.value_or(QRect());
    auto work = [shown, area]() {
        const QImage picture = burnt(shown);
        return picture.isNull() ? std::vector<ReadCode>() : ::readCodes(picture, area);
    };
    std::optional<std::vector<ReadCode>> codes = co_await async::inWorker(this, std::move(work));
    if (!stillAttached(guard)) {
        co_return;
    }
    reading().endRead();
    if (!codes) {
        co_return;
    }
    if (codes->empty()) {
        notify(QStringLiteral("No QR code or barcode found"));
        co_return;
    }
    // With no ui, the codes that were found are dropped without notice.
    if (!ui()) {
        co_return;
    }
    // Each code gets its own dialog, one after another. Button 0 closes, 1 copies, and 2 opens,
    // but Open is offered only when webAddressIn finds an address in the text.
    for (const ReadCode& code : *codes) {
        const std::optional<QUrl> address = webAddressIn(code.text);
        QStringList buttons{QStringLiteral("Close"), QStringLiteral("Copy")};
        if (address) {
            buttons << QStringLiteral("Open");
        }
        // The format "QRCode" is shown as "QR code". Any other format name is shown as it is.
        const QString title =
            code.format == QLatin1String("QRCode") ? QStringLiteral("QR code") : code.format;
        const std::optional<int> chosen = co_await ui()->choose(title, code.text, buttons, 1);
        if (!stillAttached(guard)) {
            co_return;
        }
        // Copy needs a backend, and with none, choosing it does nothing.
        if (chosen == 1 && backend) {
            auto copying = copyTextThroughFile(backend, this, code.text);
            const std::optional<QString> failure = co_await copying;
            if (!stillAttached(guard)) {
                co_return;
            }
            notify(failure ? QStringLiteral("Copy failed: ") + *failure
                           : QStringLiteral("Copied to clipboard"));
        } else if (chosen == 2 && address) {
            // Only here, on the user's click, is an address ever opened.
            if (reading().openWebAddress) {
                // A handler set in reading() takes the place of the desktop's default handler.
                reading().openWebAddress(*address);
            } else {
                QDesktopServices::openUrl(*address);
            }
        }
    }
}

// Before the dialog, the current languages default to "eng" when none are set. The rules are
// listed by id and name from secretRules().
QCoro::Task<> EditorScreenState::showReadingSettings() {
    if (!ui()) {
        co_return;
    }
    QPointer<EditorScreenState> guard(this);
    std::vector<ReadingRuleEntry> rules;
    for (const SecretRule& rule : secretRules()) {
        rules.push_back({rule.id, rule.name});
    }
    ReadingSettingsChoice current;
    current.languages = reading().languages.isEmpty() ? QStringList{QStringLiteral("eng")}
                                                      : reading().languages;
    current.rulesOff = reading().disabledRules.values();
    const std::optional<ReadingSettingsChoice> chosen =
        co_await ui()->askReadingSettings(installedRecognitionLanguages(), rules, current);
    if (!stillAttached(guard) || !chosen) {
        co_return;
    }
    // The disabled rules are replaced as a whole by the chosen set, not merged with the old one.
    reading().disabledRules = QSet<QString>(chosen->rulesOff.begin(), chosen->rulesOff.end());
    // No language at all reads English, as an empty choice does.
    reading().setLanguages(chosen->languages);
}
