#pragma once

#include "core/draw_object.h"
#include "core/palette.h"
#include "core/tool.h"
#include "core/undo_entry.h"
#include "core/view_transform.h"
#include "editor/rooms/annotation_room.h"
#include "editor/rooms/picture_arrivals.h"
#include "editor/rooms/reading_room.h"
#include "editor/tools/tool_behaviour.h"
#include "files/picture_formats.h"
#include "raster/brushes.h"
#include "raster/raster.h"
#include "raster/snapshot_store.h"
#include "render/display_levels.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Cancellation;
class DesktopBackend;
class DocumentFiles;
class DrawControl;
class EditorUi;
class QKeyEvent;

// The whole document and every editing setting, and every operation on them.
// Operations change fields together and then call rebuild() once; the screen's
// regions re-read the fields on changed(). Widgets never keep state of their
// own. Everything runs on the UI thread; coroutine operations re-check
// stillAttached() after every wait.
class EditorScreenState : public QObject {
    Q_OBJECT
public:
    explicit EditorScreenState(QObject* parent = nullptr);
    ~EditorScreenState() override;

    // ---- Document and settings. Optional fields hold no value when absent;
    // the two QImage fields use a null image for "none".
    std::optional<QString> filePath;
    std::optional<Raster> baseImage;
    QImage displayImage;
    // Reduced copies of displayImage for views below 100 % (never null).
    std::unique_ptr<DisplayLevels> displayLevels = std::make_unique<DisplayLevels>();
    ObjectList objects;
    std::optional<qint64> selectedId;
    // Objects selected together (the redactions proposed for found
    // secrets), the last being selectedId. It lasts while selectedId stays
    // that last one: any other selection drops it at the next rebuild.
    std::vector<qint64> selectedGroup;
    // Every selected object's id: the group, or selectedId alone.
    std::vector<qint64> selectedIds() const;
    std::vector<UndoEntry> undoStack;
    std::vector<UndoEntry> redoStack;
    Tool tool = Tool::select;
    double brushSize = 30.0;
    double blurStrength = 10.0;
    // The colour the current tool draws with: its entry of toolColors.
    QRgb color = palette::red;
    // Each tool that draws in colour keeps its own: the highlighter starts
    // yellow, so that it does not hide the text it marks, the rest red.
    static constexpr std::array<QRgb, toolCount> defaultToolColors() {
        std::array<QRgb, toolCount> colors{};
        colors.fill(palette::red);
        colors[std::size_t(Tool::highlighter)] = palette::yellow;
        return colors;
    }
    std::array<QRgb, toolCount> toolColors = defaultToolColors();
    int pixelSize = 10;
    double strokeWidth = 3.0;
    std::optional<QPointF> lastBrushPoint;
    bool unsavedChanges = false;
    std::optional<QPointF> dragStart;
    std::optional<QPointF> dragCurrent;
    std::optional<QPointF> dragAnchor;
    std::optional<QString> activeHandle;
    std::optional<QString> apiKey;
    QString aiModel = QStringLiteral("gpt-image-1-mini");
    QString aiQuality = QStringLiteral("low");
    bool generating = false;
    double sessionCost = 0.0;
    // Owned; released at tear-down.
    std::unique_ptr<ViewTransform> viewTransform = std::make_unique<ViewTransform>();
    double zoom = 1.0;
    std::optional<QSizeF> viewportSize;
    bool pendingFit = false;
    std::optional<QPointF> hoverPosition;
    bool rebuildScheduled = false;
    bool rebuildInProgress = false;

    // ---- Shell and lifecycle.
    // The screen that answers dialogs and shows notifications; may be null.
    void setUi(EditorUi* ui) { ui_ = ui; }
    EditorUi* ui() const { return ui_; }

    // Run once when the screen is first attached, and once when it goes away.
    void setUp();
    void tearDown();
    bool attached() const { return attached_; }

    // The automation bridge of this editor, built on first use.
    DrawControl& control();

    // Whether the window may close: at once without unsaved changes,
    // otherwise only once the user agrees to discard them.
    QCoro::Task<bool> confirmClose();
    // The question the window's close asks while there is unsaved work:
    // Save (the default), Discard or Cancel. Save runs the window's save and
    // lets the window close only once the file is written.
    QCoro::Task<bool> askBeforeClosing();
    // Ctrl+W: closes the picture, asking as the window's close does, and
    // leaves the empty editor. Nothing happens without a picture, or when
    // the question is cancelled or the save fails.
    QCoro::Task<> closePicture();
    // Ctrl+Q: closes the window, which asks first (EditorUi::closeWindow).
    void quit();
    // Unsaved changes, or a picture that never had a file and was not kept
    // elsewhere (DocumentFiles::untitledUnsaved): what the title, the close,
    // Open and New Canvas questions and scripts go by. unsavedChanges itself
    // keeps its meaning: edits since the last open or save.
    bool hasUnsavedWork() const;
    // Moves on whenever the document is replaced (open, New Canvas, a
    // picture into an empty editor).
    quint64 documentSerial() const { return documentSerial_; }
    // How many edits, undos and redos there were so far.
    quint64 editCount() const { return editCount_; }

    // Asks every region of the screen to re-read the fields.
    void rebuild();
    // rebuild() for a change that leaves the finished objects, the selection
    // and the background as they were, but for the live object (a drag's
    // preview, the annotation being drawn, the object being dragged, the
    // crop rectangle, the start and end of a brush stroke): the canvas keeps
    // its picture of them.
    void rebuildLive();
    // Moves on at every rebuild(): the canvas draws its picture of the
    // finished objects again when it differs.
    quint64 objectsVersion() const { return objectsVersion_; }
    // The object a drag with the select tool is moving or reshaping; the
    // canvas paints it, and everything above it, afresh at every frame.
    std::optional<qint64> liveObjectId() const;

    // The object whose id is selectedId, or null.
    DrawObjectPtr selectedObject() const;

    // Callbacks that run once after the next frame of the canvas has been
    // drawn. Queuing one does not itself ask for a frame.
    void addPostFrameCallback(std::function<void()> callback);
    // Called by the canvas when a frame has been drawn.
    void frameDrawn();

    // Shows a transient notification when a screen is attached.
    void notify(const QString& message);

    // ---- Pointer tools.
    void onTapUp(QPointF position);
    QCoro::Task<> onTextTap(QPointF position);
    QCoro::Task<std::optional<QString>> showTextDialog();
    void onPanStart(QPointF position);
    void onPanUpdate(QPointF position);
    void onPanEnd();
    void createShapeObject();
    // Applies what a tool's handler asked of the screen (editor/tools/).
    void showUpdate(ScreenUpdate update);
    // Drops a drag without finishing it: its shape is not made, a select drag
    // stops moving, a brush stroke stops painting. Used when the document the
    // drag began on goes away.
    void cancelGesture();
    // Whether Shift is held, read at each drag update.
    std::function<bool()> shiftHeld;

    // ---- Crop. The part of the picture the crop tool has chosen, in whole
    // pixels inside the picture; none while nothing is chosen.
    std::optional<QRect> cropRect;
    // Cuts the background to cropRect as one history entry; every object
    // keeps its place on the picture, and the view fits the new size anew.
    QCoro::Task<> applyCrop();
    void cancelCrop();
    // What a press at an image point would grab of the chosen rectangle.
    bool cropGrabs(QPointF position) const;
    std::optional<int> cropGrip;
    QRect cropAtPress;
    QPointF cropPress;

    // ---- History and object order.
    // Snapshots the background for history, sharing what did not change
    // between snapshots (see SnapshotStore).
    mutable SnapshotStore snapshotStore;
    UndoEntry captureState() const;
    void pushUndo();
    // Empties both stacks and forgets the last snapshot, for a new document;
    // a drag begun on the old document is cancelled with it.
    void clearHistory();
    // Why the newest entry could not be restored (history then stays as it
    // was), or nothing.
    QCoro::Task<std::optional<QString>> undo();
    QCoro::Task<> redo();
    // Makes the document equal to the entry. When its background does not
    // decode (damaged, or memory runs out), nothing changes and the reason
    // comes back; undo and redo then put their stacks back as they were.
    QCoro::Task<std::optional<QString>> restoreState(UndoEntry entry);
    void deleteSelected();
    void moveSelectedToBack();
    void moveSelectedToFront();

    // ---- Viewport and zoom. Points are in canvas-area coordinates.
    void zoomIn();
    void zoomOut();
    void zoomActual();
    void fitToWindow();
    void zoomCentered(double target);
    void zoomAround(QPointF point, double target);
    std::optional<QPointF> cursorViewport() const;
    bool imageOverflows() const;
    void onZoomChanged();
    // The canvas area reports each layout with its size.
    void onCanvasLayout(QSizeF size);
    // A layout before the user has done anything in the window, so the
    // window system's doing (a compositor that tiles or maximises a new
    // window after its first frame): a picture whose fit-or-100% choice
    // was made for the size the window first had gets the choice again,
    // unless its view has been changed since.
    void onCanvasLayoutBeforeUse(QSizeF size);
    // The view that choice set, while nothing has changed it.
    std::optional<QTransform> chosenView;
    // The canvas view's own gestures: shift the image on screen by a distance.
    void panView(QPointF delta);
    // Pointer input of the canvas view, in image coordinates: a hover move
    // over the image, each update of a drag on the image, and the mouse
    // leaving the canvas area.
    void onHover(QPointF position);
    void onDragUpdate(QPointF position);
    void onPointerLeft();
    // Repaints the brush outline where it was and where it is now.
    void repaintBrushOutline(std::optional<QPointF> previous);

    // ---- Keyboard. True when the event was handled.
    bool handleKeyEvent(const QKeyEvent& event);
    // Moves the selected object by `delta` image pixels, for the arrow keys.
    // A burst of presses (held keys, or presses under a second apart with
    // no other edit between) is one history step.
    void nudgeSelected(QPointF delta);
    // Copy and paste of the picture, set by the clipboard commands. While one
    // is empty its shortcut is not handled.
    std::function<void()> clipboardCopy;
    std::function<void()> clipboardPaste;

    // ---- Display image pipeline.
    QCoro::Task<> rebuildDisplay();
    // The same for a new background (open, paste, capture or generation into
    // an empty editor), converted in a worker so that a large picture does
    // not hold up the window.
    QCoro::Task<> rebuildDisplayInWorker();
    void scheduleDisplayRebuild();
    void rebuildDisplaySync();
    // Brushes report the raster area they changed, so the per-frame update
    // can convert only that area. Without a report the whole raster counts.
    void markRasterDirty(const QRect& area);
    // Union of the areas reported since the display was last brought level.
    std::optional<QRect> rasterDirtyArea;
    // Brings the display level after a restore wrote only `areas` of the
    // raster (and whatever a stroke left pending); the whole picture when
    // the display is not a copy of the raster's size.
    // `shownBefore` is what levelDisplay() said before the raster changed:
    // a display of another size then waits aside with that raster.
    void refreshDisplayAreas(const std::vector<QRect>& areas, qint64 shownBefore = 0);
    // The display of the picture history set aside when the background
    // changed size (see SnapshotStore::setAside), and the cacheKey of the
    // raster it shows: going back swaps it in.
    QImage spareDisplay;
    qint64 spareDisplayShows = 0;
    // Converts what a stroke left pending; the cacheKey of the raster the
    // display is now a copy of, or 0 when it is not one.
    qint64 levelDisplay();
    // At the end of a brush stroke: every dab reported its area as it was
    // made, so only what is still pending is converted and repainted, and
    // the canvas keeps its picture of the objects.
    void finishStrokeDisplay();

    // ---- Brushes.
    void applyBrushAt(QPointF point);
    // Working buffers of the blur brush, kept across the dabs of a stroke.
    BlurScratch blurScratch;

    // ---- Rasterising.
    // Burns the selected image object into the background; its picture is
    // decoded in a worker first.
    QCoro::Task<> flattenSelected();
    // Burns every object into `raster` in list order; the document is not changed.
    void rasterizeAllObjects(Raster& raster) const;

    // ---- Documents.
    QCoro::Task<> newCanvas();
    void clearCanvas();
    QCoro::Task<> openFile();
    // Opens a path as the Open command does once its dialog has answered,
    // with the same notifications; the file named on the command line too.
    QCoro::Task<> openChosenFile(QString path);
    // A file dropped on the window: asks first about unsaved changes, as
    // Open does, then opens it as openChosenFile does.
    QCoro::Task<> openDroppedFile(QString path);
    // Reads and decodes in a worker; the document changes only once the
    // picture is ready, and only when no later Open or New Canvas started
    // meanwhile. Throws EditorError when the file cannot be read or the
    // picture is too large; false when it is not a decodable picture.
    QCoro::Task<bool> openPath(QString path);
    // How an open ended, with the message the window shows for it.
    enum class OpenOutcome {
        opened,
        notDecodable,
        // A later Open or New Canvas started meanwhile and won.
        superseded,
        // The document was edited (or replaced) while the file was read:
        // that work wins and the open is dropped.
        changedMeanwhile,
    };
    struct OpenResult {
        OpenOutcome outcome = OpenOutcome::superseded;
        // For notDecodable: the format the content announced, or empty.
        QString format;
        // What the window says about it; empty when opened.
        QString message;
    };
    // openPath for a caller that wants to know why nothing opened. Unsaved
    // work made while the file was read always wins: nothing is asked.
    QCoro::Task<OpenResult> openPathReporting(QString path);
    // Save (documentFiles().save() without its answer).
    QCoro::Task<> saveFile();
    // Burns the objects into a copy, then encodes and writes it atomically
    // in a worker; throws EditorError when it cannot, and then changes
    // nothing. A name with a format of its own is written in that format
    // only (see saveFormatForName): any other is refused. With
    // SaveMarks::editable (PNG only) the file also keeps the marks to be
    // edited again, and the document remembers to save them so.
    QCoro::Task<> saveTo(QString path, SaveFormat format = SaveFormat::png,
                         SaveMarks marks = SaveMarks::flattened);
    // Save As, the formats, the open tickets and the save dialogs' folder.
    DocumentFiles& documentFiles() { return *documentFiles_; }
    const DocumentFiles& documentFiles() const { return *documentFiles_; }
    // Reads, decodes, encodes or writes running in workers; the top bar shows
    // its progress indicator while this is above zero.
    int fileTasks = 0;

    // ---- AI image generation.
    // Asks the image service for a picture and places it: on a new white
    // canvas when there is none, else centred as a new selected object (at
    // 0.6 of the canvas, or fitted to it when !asObject). The result is the
    // price charged. Throws EditorError without a key and on every failure;
    // `generating` is set while it runs.
    QCoro::Task<double> generateAndPlace(QString prompt, QString model, QString label,
                                         QString quality, QString size, bool transparent,
                                         bool asObject = true);
    // Stops every generation running now (the Cancel on its progress,
    // Escape): its request is aborted, nothing is charged or placed.
    void cancelGeneration();
    // The price of the next generation with the chosen model and quality.
    double estimateAICost() const;
    // The generate dialog and then the generation; failures are notified.
    QCoro::Task<> showGenerateDialog();
    // The Settings dialog: enter, replace or clear the stored key.
    QCoro::Task<> showSettingsDialog();
    // The key lookup run at set-up; its answer is dropped once the screen
    // has gone.
    QCoro::Task<> loadApiKeyAtStart();

    // ---- Clipboard and screen capture. The desktop they reach (X11,
    // Wayland, macOS) is chosen in setUp() unless set before.
    std::shared_ptr<DesktopBackend> desktop;
    QCoro::Task<> copyToClipboard();
    QCoro::Task<> pasteFromClipboard();
    // The top bar's capture: the window steps aside during the selection.
    QCoro::Task<> takeScreenshot();
    enum class CaptureOutcome { captured, cancelled, failed };
    // A region the user picks, or the whole screen, or the region of the
    // last capture again, brought in as bringInPicture does; failures are
    // notified, and the last one's message is kept in lastCaptureFailure
    // (for a capture without a window).
    QCoro::Task<CaptureOutcome> capture(bool wholeScreen, bool lastRegion = false);
    QString lastCaptureFailure;
    // A captured picture into the document, copied too when Settings say so.
    QCoro::Task<CaptureOutcome> takeCapturedPicture(Raster picture);
    // A pasted or captured picture: the document of an empty editor, else a
    // new selected image object named `label`, centred at 80 % of the canvas
    // in the tighter direction (enlarged to it only when `enlarge`).
    QCoro::Task<> bringInPicture(Raster picture, QString label, bool enlarge);
    // Where pictures brought in join the document as objects.
    PictureArrivals& pictureArrivals() { return *pictureArrivals_; }

    // ---- Pictures from files a paste or a drop names, or dropped as data.
    // Files are read and decoded in a worker, and those that are no picture
    // left out. In an empty editor the first picture becomes the document;
    // the others (all of them over a document) join as selected image
    // objects under one history entry, centred on `at` (an image point) when
    // given, else on the canvas, each a little lower and to the right of the
    // one before. False when none was a picture; throws EditorError when the
    // only pictures could not be read or were too large.
    QCoro::Task<bool> bringInPictureFiles(QStringList paths, QString label,
                                          std::optional<QPointF> at);
    QCoro::Task<> bringInPictures(std::vector<Raster> pictures, QString label,
                                  std::optional<QPointF> at);
    // Encoded picture data (a drop from a browser): decoded in a worker, then
    // brought in as above; false when it is no picture.
    QCoro::Task<bool> bringInPictureData(QByteArray bytes, QString label,
                                         std::optional<QPointF> at);
    // The flattened picture for dragging out of the canvas: PNG bytes and a
    // file holding them in the private folder, which stays only while the
    // drag runs (dragOutEnded) and goes with the editor at the latest.
    // Throws EditorError.
    struct DragOutPicture {
        QByteArray png;
        QString path;
    };
    DragOutPicture pictureForDragOut();
    // The drop has been taken or refused: the file holds the whole
    // flattened picture, so it is not left lying in the folder.
    void dragOutEnded();
    QString dragOutPath;

    // ---- Chrome helpers.
    bool usesColor() const;
    QString backgroundLabel() const;
    // What the top bar, the sidebar and the object panel change; each sets
    // its field and rebuilds the screen. Choosing a tool brings its own
    // colour. The sidebar's colour, width and block size set the current
    // tool's value when it has that setting, and the selected object's (one
    // history entry) when its kind has it, whatever the tool.
    void chooseTool(Tool value);
    void chooseColor(QRgb value);
    void setStrokeWidth(double value);
    void setBrushSize(double value);
    void setBlurStrength(double value);
    void setPixelSize(int value);
    // A click on an object's entry in the object panel.
    void selectFromList(qint64 id);
    // Top bar commands whose operations belong to other concerns (screen
    // capture, AI generation, settings): each concern plugs its operation in
    // here, typically in setUp(). The buttons stay as they are while a hook
    // is empty; pressing one then does nothing.
    struct TopBarCommands {
        std::function<void()> takeScreenshot;
        std::function<void()> showGenerateDialog;
        std::function<void()> showSettingsDialog;
    };
    TopBarCommands topBarCommands;

    // ---- Annotation tools: ellipse, marker, highlighter, pen, redaction,
    // text size and editing, and changing what is selected.
    // The ellipse, stroke or redaction being dragged out; made at the end.
    DrawObjectPtr pendingObject;
    void placeMarker(QPointF position);
    // A double click with the select tool: edits the text object hit there.
    void onDoubleTap(QPointF position);
    QCoro::Task<> editSelectedText();
    // Tool letters and Enter; true when handled.
    bool handleAnnotationKey(const QKeyEvent& event);
    // The annotation tools' settings and the sidebar's changes to the
    // selected object.
    AnnotationRoom& annotations() { return *annotations_; }
    const AnnotationRoom& annotations() const { return *annotations_; }

    // ---- Reading the picture: text, secrets and codes, read from what the
    // canvas shows (every object burnt in, so nothing under a redaction is
    // read), in a worker; the spinner shows and Escape stops it.
    // Recognises the text in `region` (image pixels; the whole picture when
    // none) and puts it on the clipboard as plain text.
    QCoro::Task<> copyTextOf(std::optional<QRect> region);
    // Recognises the whole picture and proposes a redaction over every
    // secret the rules find (ReadingRoom::proposeRedactions).
    QCoro::Task<> findSecrets();
    // Reads the QR codes and barcodes in `region` (or the whole picture)
    // and shows each one's text with Copy and, for a web address, Open.
    QCoro::Task<> readCodes(std::optional<QRect> region = std::nullopt);
    // The dialog of the reading's languages and secret rules.
    QCoro::Task<> showReadingSettings();
    // Language settings, rules, running reads and the proposals.
    ReadingRoom& reading() { return *reading_; }
    const ReadingRoom& reading() const { return *reading_; }

signals:
    // The screen must be rebuilt from the fields.
    void changed();
    // Only this area of the canvas, in image coordinates, shows something
    // new; nothing else on the screen changed. A brush stroke repaints
    // through this at every pointer move and frame instead of rebuilding.
    void canvasAreaChanged(QRectF imageArea);
    // The current drag was dropped (cancelGesture); the canvas view forgets it.
    void gestureCancelled();

private:
    // What an open does when the document changed while the file was read.
    enum class WhenChanged { ask, keep };
    QCoro::Task<OpenResult> openPathInWorker(QString path, WhenChanged whenChanged);
    Raster pictureToSave();
    // saveTo for a PNG that keeps the marks editable.
    QCoro::Task<> saveEditable(QString path);
    // What a room may touch of the document, and its two calls back.
    RoomAccess roomAccess();
    // Lets go of the buffers kept at the size of the largest picture so far.
    void releaseDocumentBuffers();
    void beginFileTask();
    void endFileTask();
    // Set when the Open reading now is overtaken, so its decode stops early.
    std::shared_ptr<std::atomic<bool>> openStop_;
    void stopOpenInProgress();
    // Shared by the generations running now; cancelGeneration() requests it.
    std::shared_ptr<Cancellation> generationCancel_;
    // Counts edits, undos and redos, so that a save can tell whether the
    // document changed while it was written.
    quint64 editCount_ = 0;
    // Moves on whenever the document is replaced (open, New Canvas, a
    // picture into an empty editor): work that began on one document can
    // tell that it is gone.
    quint64 documentSerial_ = 0;
    quint64 objectsVersion_ = 0;
    // The edit count right after the last nudge and when it happened, so
    // that the presses of one burst share their history step.
    quint64 nudgeEditCount_ = 0;
    qint64 nudgeAtMs_ = 0;
    Raster saveCopy_;

    std::unique_ptr<DrawControl> control_;
    std::unique_ptr<PictureArrivals> pictureArrivals_;
    std::unique_ptr<AnnotationRoom> annotations_;
    std::unique_ptr<ReadingRoom> reading_;
    std::unique_ptr<DocumentFiles> documentFiles_;
    EditorUi* ui_ = nullptr;
    bool attached_ = false;
    bool setUpDone_ = false;
    bool tornDown_ = false;
    std::vector<std::function<void()>> postFrameCallbacks_;
};

// After a wait inside an operation: the state still exists and its screen is
// still shown.
inline bool stillAttached(const QPointer<EditorScreenState>& state) {
    return state && state->attached();
}
