/*
 * Serves as the editor's top-level widget and as the user interface of one EditorScreenState: it
 * lays out the top bar, tool sidebar, canvas and object panel around that state and answers its
 * requests. These are short notifications, card dialogs, file choosers and hiding or showing the
 * window around a screen capture; dropped pictures are handed back to the state. Every question
 * builds a card with the canvas area as fallback focus, awaits dialogs::run, then reads the answer
 * through a QPointer, because the card may already be gone. File choosers go through the host's
 * file selector channel when a messenger is set, and otherwise use Qt's dialog. A count of
 * choosers in progress, the open card and Qt's active modal widget together tell modalDialogOpen
 * when Escape-to-canvas and drops must be refused. The state's setUp runs on each show and its
 * tearDown in the destructor.
 */
#include "chrome/editor_screen.h"

#include "chrome/ai_dialogs.h"
#include "chrome/canvas_area.h"
#include "chrome/capture_overlay.h"
#include "chrome/dialogs.h"
#include "chrome/object_panel.h"
#include "chrome/reading_dialogs.h"
#include "chrome/theme.h"
#include "chrome/tool_sidebar.h"
#include "chrome/top_bar.h"
#include "core/async.h"
#include "core/editor_error.h"
#include "editor/editor_screen_state.h"
#include "files/picture_formats.h"
#include "host_channels.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// A notification stays 4000 ms, that is 4 seconds, after the last one shown.
constexpr int notificationMilliseconds = 4000;

// What a drag brings: local picture files (by their names, as in the Open
// dialog; the content is checked when they are read) or encoded picture data.
struct DraggedPictures {
    QStringList files;
    QByteArray data;
    bool empty() const { return files.isEmpty() && data.isEmpty(); }
};

// Local files win: when any dropped URL is a local file with an openable extension, only those
// files are returned and the data is ignored. Otherwise the first non-empty picture data is taken,
// with PNG preferred. For example, a drag offering image/jpeg and image/png yields the PNG bytes;
// if the PNG is empty, the JPEG bytes are used.
DraggedPictures draggedPictures(const QMimeData* data) {
    DraggedPictures dragged;
    if (!data) {
        // Missing mime data yields an empty result, and takesDrop then refuses the drop.
        return dragged;
    }
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile() && hasOpenableExtension(url.toLocalFile())) {
                dragged.files << url.toLocalFile();
            }
        }
        if (!dragged.files.isEmpty()) {
            return dragged;
        }
    }
    // PNG first, then any other picture type offered.
    QStringList types{QStringLiteral("image/png")};
    for (const QString& format : data->formats()) {
        if (format.startsWith(u"image/") && format != u"image/png") {
            types << format;
        }
    }
    for (const QString& type : types) {
        if (data->hasFormat(type)) {
            dragged.data = data->data(type);
            if (!dragged.data.isEmpty()) {
                break;
            }
        }
    }
    return dragged;
}

} // namespace

// The state is created first, as a child of this screen, so every panel built below can be handed
// a reference to it.
EditorScreen::EditorScreen(QWidget* parent) : QWidget(parent), state_(new EditorScreenState(this)) {
    setObjectName(QStringLiteral("editorScreen"));
    setAcceptDrops(true);
    state_->setUi(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    topBar_ = new TopBar(*state_, this);
    column->addWidget(topBar_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new ToolSidebar(*state_, this);
    canvasArea_ = new CanvasArea(*state_, this);
    objectPanel_ = new ObjectPanel(*state_, this);
    row->addWidget(sidebar_);
    // Stretch 1 gives the canvas all the spare width between the two side panels.
    row->addWidget(canvasArea_, 1);
    row->addWidget(objectPanel_);
    column->addLayout(row, 1);

    // The notification is a child outside the layouts, floated over the screen by
    // placeNotification.
    notification_ = new QLabel(this);
    notification_->setObjectName(QStringLiteral("notification"));
    notification_->setStyleSheet(
        QStringLiteral("#notification { background-color: %1; color: %2; border-radius: 4px; "
                       "padding: 14px 16px; font-size: 14px; }")
            .arg(theme::onSurface.name(), theme::surfaceContainerLow.name()));
    notification_->hide();
    notificationTimer_ = new QTimer(this);
    notificationTimer_->setSingleShot(true);
    notificationTimer_->setInterval(notificationMilliseconds);
    // Hiding and clearing make currentNotification empty again until the next message.
    connect(notificationTimer_, &QTimer::timeout, notification_, [this] {
        notification_->hide();
        notification_->clear();
    });
}

EditorScreen::~EditorScreen() {
    // The state is this widget's child and is deleted by QObject only after this body runs.
    // Tearing it down and detaching the UI first leaves it no pointer to a screen being destroyed.
    state_->tearDown();
    state_->setUi(nullptr);
}

void EditorScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_->setUp();
}

void EditorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeNotification();
}

void EditorScreen::keyPressEvent(QKeyEvent* event) {
    // The state's key handling, such as shortcuts, gets the first chance at every key.
    if (state_->handleKeyEvent(*event)) {
        event->accept();
        return;
    }
    // Escape takes the keyboard from the chrome back to the canvas.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        !modalDialogOpen() && !canvasArea_->isAncestorOf(QApplication::focusWidget())) {
        for (QWidget* page : canvasArea_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (page->isVisible() && page->focusPolicy() != Qt::NoFocus) {
                page->setFocus(Qt::OtherFocusReason);
                event->accept();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

QString EditorScreen::currentNotification() const {
    // A hidden notification reports an empty string even when its label still holds text.
    return notification_->isVisible() ? notification_->text() : QString();
}

void EditorScreen::showNotification(const QString& message) {
    notification_->setText(message);
    notification_->adjustSize();
    placeNotification();
    notification_->show();
    notification_->raise();
    // Restarting the timer gives each new message its full 4 seconds, even when it replaces one
    // still shown.
    notificationTimer_->start();
}

void EditorScreen::placeNotification() {
    const int margin = 16;
    // For example, a 400 px wide screen allows 400 - 32 = 368 px. Below 152 px wide, the 120 px
    // floor applies. The label is then centred horizontally, 16 px above the bottom edge.
    const int maxWidth = std::max(120, width() - 2 * margin);
    notification_->setMaximumWidth(maxWidth);
    notification_->adjustSize();
    notification_->move((width() - notification_->width()) / 2,
                        height() - notification_->height() - margin);
}

QCoro::Task<bool> EditorScreen::confirm(QString title, QString body, QString cancelLabel,
                                        QString acceptLabel) {
    // The card is parented to this screen, so open() spreads its scrim over this screen's window.
    auto* dialog = new ConfirmDialog(title, body, cancelLabel, acceptLabel, this);
    dialog->setFallbackFocus(canvasArea_);
    // Anything but Accepted counts as no: Cancel, Escape, a click on the scrim, or the card being
    // destroyed.
    co_return (co_await dialogs::run(dialog)) == QDialog::Accepted;
}

QCoro::Task<std::optional<int>> EditorScreen::choose(QString title, QString body,
                                                     QStringList buttons, int defaultIndex) {
    auto* dialog = new ChoiceDialog(title, body, buttons, defaultIndex, this);
    dialog->setFallbackFocus(canvasArea_);
    QPointer<ChoiceDialog> guard(dialog);
    const int result = co_await dialogs::run(dialog);
    // The card is deleted with deleteLater after run, so the guard tells whether chosen() can
    // still be read.
    if (result != QDialog::Accepted || !guard) {
        co_return std::nullopt;
    }
    co_return guard->chosen();
}

QCoro::Task<std::optional<QString>> EditorScreen::askText(QString title) {
    auto* dialog = new TextDialog(title, this);
    dialog->setFallbackFocus(canvasArea_);
    QPointer<TextDialog> guard(dialog);
    const int result = co_await dialogs::run(dialog);
    if (result != QDialog::Accepted || !guard) {
        co_return std::nullopt;
    }
    co_return guard->text();
}

QCoro::Task<std::optional<QString>> EditorScreen::editText(QString title, QString current) {
    auto* dialog = new TextDialog(title, this);
    dialog->setFallbackFocus(canvasArea_);
    dialog->field()->setText(current);
    // The current text is all selected, so typing replaces it and Return keeps it.
    dialog->field()->selectAll();
    QPointer<TextDialog> guard(dialog);
    const int result = co_await dialogs::run(dialog);
    if (result != QDialog::Accepted || !guard) {
        co_return std::nullopt;
    }
    co_return guard->text();
}

bool EditorScreen::takesDrop(const QDropEvent* event) const {
    // The canvas's own picture dragged out and back changes nothing.
    if (modalDialogOpen() || event->source() == canvasArea_->view()) {
        return false;
    }
    const DraggedPictures dragged = draggedPictures(event->mimeData());
    // An empty editor opens one file, as the Open command does.
    if (!state_->baseImage && dragged.files.size() > 1) {
        return false;
    }
    return !dragged.empty();
}

void EditorScreen::dragEnterEvent(QDragEnterEvent* event) {
    if (takesDrop(event)) {
        event->acceptProposedAction();
    }
}

void EditorScreen::dragMoveEvent(QDragMoveEvent* event) {
    if (takesDrop(event)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void EditorScreen::dropEvent(QDropEvent* event) {
    if (!takesDrop(event)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const DraggedPictures dragged = draggedPictures(event->mimeData());
    // One file dropped on an empty editor becomes the document itself, as if it had been opened.
    if (!state_->baseImage && dragged.files.size() == 1) {
        async::runDetached(state_->openDroppedFile(dragged.files.front()));
        return;
    }
    // Over a document, the pictures join it where they were dropped.
    std::optional<QPointF> at;
    // The drop point is mapped from this widget to the canvas view and then to image coordinates.
    // With no picture shown, at stays empty.
    if (state_->baseImage && !state_->displayImage.isNull()) {
        CanvasView* view = canvasArea_->view();
        at = view->toImage(view->mapFrom(this, event->position()));
    }
    async::runDetached(dropPictures(dragged.files, dragged.data, at));
}

QCoro::Task<> EditorScreen::dropPictures(QStringList files, QByteArray data,
                                         std::optional<QPointF> at) {
    // Errors are reported only when stillAttached(guard) holds after the awaits.
    QPointer<EditorScreenState> guard(state_);
    const QString label = QStringLiteral("Dropped Image");
    std::optional<QString> failure;
    bool brought = false;
    try {
        if (!files.isEmpty()) {
            brought = co_await state_->bringInPictureFiles(files, label, at);
        } else {
            brought = co_await state_->bringInPictureData(data, label, at);
        }
    } catch (const EditorError& error) {
        failure = error.message();
    }
    if (!stillAttached(guard)) {
        co_return;
    }
    if (failure) {
        // An EditorError gives its own message; a plain false result means the bytes or files
        // could not be decoded.
        state_->notify(QStringLiteral("Drop failed: ") + *failure);
    } else if (!brought) {
        state_->notify(QStringLiteral("Failed to decode picture: unknown format"));
    }
}

QCoro::Task<std::optional<QString>> EditorScreen::chooseThroughHost(QString method,
                                                                    QVariantMap arguments) {
    const ChannelAnswer answer = co_await async::channelCall(*messenger_, channels::fileSelector,
                                                             MethodCall{method, arguments});
    // Anything but a chosen path counts as cancelled, as a dismissed dialog does.
    if (!answer.isSuccess() || answer.value.typeId() != QMetaType::QString) {
        co_return std::nullopt;
    }
    co_return answer.value.toString();
}

// Counts file choosers in progress for modalDialogOpen, including the host's, which Qt does not
// see as a modal widget. The count rises on construction and falls on destruction. The QPointer
// skips the decrement if the screen is already gone, and copying is forbidden so no copy can
// decrement twice.
struct EditorScreen::FileDialogAsked {
    explicit FileDialogAsked(EditorScreen* screen) : screen(screen) { ++screen->fileDialogsAsked_; }
    ~FileDialogAsked() {
        if (screen) {
            --screen->fileDialogsAsked_;
        }
    }
    FileDialogAsked(const FileDialogAsked&) = delete;
    FileDialogAsked& operator=(const FileDialogAsked&) = delete;
    QPointer<EditorScreen> screen;
};

QCoro::Task<std::optional<QString>> EditorScreen::chooseOpenPath(QStringList extensions) {
    // The count stays raised across every await until this coroutine returns.
    const FileDialogAsked asked(this);
    if (messenger_) {
        co_return co_await chooseThroughHost(QStringLiteral("openFile"),
                                             {{QStringLiteral("extensions"), extensions}});
    }
    auto* dialog =
        dialogs::makeFileDialog(this, QFileDialog::AcceptOpen, QString(), QString(), extensions);
    // Without a messenger, Qt's own open dialog is used, filtered to the given extensions.
    co_return co_await dialogs::runFileDialog(dialog);
}

QCoro::Task<std::optional<QString>>
EditorScreen::chooseSavePath(QString title, QString suggestedName, QStringList extensions) {
    const FileDialogAsked asked(this);
    if (messenger_) {
        co_return co_await chooseThroughHost(QStringLiteral("saveFile"),
                                             {{QStringLiteral("title"), title},
                                              {QStringLiteral("suggestedName"), suggestedName},
                                              {QStringLiteral("extensions"), extensions}});
    }
    auto* dialog =
        dialogs::makeFileDialog(this, QFileDialog::AcceptSave, title, suggestedName, extensions);
    co_return co_await dialogs::runFileDialog(dialog);
}

QCoro::Task<std::optional<SaveChoice>> EditorScreen::chooseSaveFile(QString title,
                                                                     QString suggestedName,
                                                                     QList<FileType> types,
                                                                     int selectedType) {
    // Each file type becomes one name filter, so a filter's position equals its type's index in
    // types.
    const FileDialogAsked asked(this);
    QStringList filters;
    for (const FileType& type : types) {
        filters << dialogs::nameFilter(type.label, type.extensions);
    }
    if (messenger_) {
        QVariantList typeList;
        for (const FileType& type : types) {
            typeList << QVariantMap{{QStringLiteral("label"), type.label},
                                    {QStringLiteral("extensions"), type.extensions}};
        }
        // The host gets the types with the preselected index. Its extensions entry is the first
        // type's extensions, or an empty list when there are no types.
        const QVariantMap arguments{
            {QStringLiteral("title"), title},
            {QStringLiteral("suggestedName"), suggestedName},
            {QStringLiteral("extensions"),
             types.isEmpty() ? QStringList() : types.first().extensions},
            {QStringLiteral("fileTypes"), typeList},
            {QStringLiteral("selectedFileType"), selectedType},
        };
        const ChannelAnswer answer = co_await async::channelCall(
            *messenger_, channels::fileSelector,
            MethodCall{QStringLiteral("saveFile"), arguments});
        if (!answer.isSuccess()) {
            co_return std::nullopt;
        }
        // A host that knows no file types answers the path alone: the first.
        if (answer.value.typeId() == QMetaType::QString) {
            // A plain string answer is taken as the path with the first type, index 0.
            co_return SaveChoice{answer.value.toString(), 0};
        }
        const QVariantMap chosen = answer.value.toMap();
        const QVariant path = chosen.value(QStringLiteral("path"));
        const int type = chosen.value(QStringLiteral("fileType")).toInt();
        // A path that is not a string, or a type index outside types, counts as cancelled. For
        // example, fileType 2 with two types yields none.
        if (path.typeId() != QMetaType::QString || type < 0 || type >= types.size()) {
            co_return std::nullopt;
        }
        co_return SaveChoice{path.toString(), type};
    }
    auto* dialog = dialogs::makeFileDialog(this, QFileDialog::AcceptSave, title, suggestedName,
                                           QStringList(), filters);
    // Index 0 is already the dialog's selected filter; an index outside the list leaves it as it
    // is.
    if (selectedType > 0 && selectedType < filters.size()) {
        dialog->selectNameFilter(filters.at(selectedType));
    }
    QPointer<QFileDialog> guard(dialog);
    // The dialog is kept after it finishes so its selected filter can still be read.
    const std::optional<QString> path = co_await dialogs::runFileDialog(dialog, false);
    if (!path || !guard) {
        if (guard) {
            // runFileDialog did not delete the dialog, so a cancelled one is deleted here too.
            guard->deleteLater();
        }
        co_return std::nullopt;
    }
    // indexOf returns -1 for a filter not in the list, and max turns that into type 0.
    const int type = std::max<int>(0, filters.indexOf(guard->selectedNameFilter()));
    guard->deleteLater();
    co_return SaveChoice{*path, type};
}

QCoro::Task<std::optional<GenerateChoice>> EditorScreen::askGenerate(QString model,
                                                                     QString quality) {
    auto* dialog = new GenerateDialog(model, quality, this);
    dialog->setFallbackFocus(canvasArea_);
    QPointer<GenerateDialog> guard(dialog);
    const int result = co_await dialogs::run(dialog);
    if (result != QDialog::Accepted || !guard) {
        co_return std::nullopt;
    }
    co_return guard->choice();
}

QCoro::Task<SettingsAnswer> EditorScreen::askSettings(QString keyText, double sessionCost,
                                                      std::function<QCoro::Task<>()> clearKey) {
    auto* dialog = new SettingsDialog(keyText, sessionCost, std::move(clearKey), this);
    dialog->setFallbackFocus(canvasArea_);
    QPointer<SettingsDialog> guard(dialog);
    // The answer is read however the card was closed; only a destroyed card gives the default
    // SettingsAnswer.
    co_await dialogs::run(dialog);
    if (!guard) {
        co_return SettingsAnswer{};
    }
    co_return guard->answer();
}

QCoro::Task<std::optional<ReadingSettingsChoice>>
EditorScreen::askReadingSettings(QStringList installed, std::vector<ReadingRuleEntry> rules,
                                 ReadingSettingsChoice current) {
    auto* dialog = new ReadingSettingsDialog(installed, rules, current, this);
    dialog->setFallbackFocus(canvasArea_);
    QPointer<ReadingSettingsDialog> guard(dialog);
    co_await dialogs::run(dialog);
    // Closing without saving yields none, just as a destroyed card does.
    if (!guard || !guard->saved()) {
        co_return std::nullopt;
    }
    co_return guard->choice();
}

bool EditorScreen::modalDialogOpen() const {
    // Any of these three counts: a file chooser in progress, a Qt modal widget, or an open card.
    return fileDialogsAsked_ > 0 || QApplication::activeModalWidget() != nullptr ||
           ModalCard::current() != nullptr;
}

bool EditorScreen::hideWindowForCapture() {
    QWidget* shown = window();
    // False means nothing was hidden: the window is missing or already off the screen.
    if (!shown || !shown->isVisible()) {
        return false;
    }
    shown->hide();
    return true;
}

QCoro::Task<std::optional<QRect>> EditorScreen::pickRegion(FrozenScreens screens) {
    // The screen is the overlay's owner, so the region comes back as none if the screen goes away
    // first.
    co_return co_await pickScreenRegion(std::move(screens), this);
}

void EditorScreen::showWindowAfterCapture() {
    if (QWidget* shown = window()) {
        shown->show();
        shown->raise();
        shown->activateWindow();
    }
}

void EditorScreen::closeWindow() {
    if (QWidget* shown = window()) {
        // This is a close request, not a destruction; a close event filter on the window, such as
        // DrawApp's, may hold it back while there is unsaved work.
        shown->close();
    }
}
