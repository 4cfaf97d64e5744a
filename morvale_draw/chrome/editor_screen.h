#pragma once

#include "editor/editor_ui.h"

#include <QPointF>
#include <QVariantMap>
#include <QWidget>

class EditorScreenState;
class TopBar;
class ToolSidebar;
class CanvasArea;
class ObjectPanel;
class QLabel;
class QTimer;
class Messenger;

// The editor's only screen: the top bar above a row of the tool sidebar, the
// canvas area and the object panel, with transient notifications along the
// bottom. It owns the state object and answers its dialogs.
class EditorScreen : public QWidget, public EditorUi {
    Q_OBJECT
public:
    explicit EditorScreen(QWidget* parent = nullptr);
    ~EditorScreen() override;

    EditorScreenState& state() const { return *state_; }
    TopBar* topBar() const { return topBar_; }
    ToolSidebar* sidebar() const { return sidebar_; }
    CanvasArea* canvasArea() const { return canvasArea_; }
    ObjectPanel* objectPanel() const { return objectPanel_; }
    // The notification currently shown, or an empty text.
    QString currentNotification() const;

    // The host's messenger; while set, the file dialogs are the host's file
    // selector. It must outlive the screen.
    void setMessenger(Messenger* messenger) { messenger_ = messenger; }

    // EditorUi
    void showNotification(const QString& message) override;
    QCoro::Task<std::optional<int>> choose(QString title, QString body, QStringList buttons,
                                           int defaultIndex) override;
    QCoro::Task<bool> confirm(QString title, QString body, QString cancelLabel,
                              QString acceptLabel) override;
    QCoro::Task<std::optional<QString>> askText(QString title) override;
    QCoro::Task<std::optional<QString>> editText(QString title, QString current) override;
    QCoro::Task<std::optional<QString>> chooseOpenPath(QStringList extensions) override;
    QCoro::Task<std::optional<QString>> chooseSavePath(QString title, QString suggestedName,
                                                       QStringList extensions) override;
    QCoro::Task<std::optional<SaveChoice>> chooseSaveFile(QString title, QString suggestedName,
                                                          QList<FileType> types,
                                                          int selectedType) override;
    QCoro::Task<std::optional<GenerateChoice>> askGenerate(QString model, QString quality) override;
    QCoro::Task<std::optional<ReadingSettingsChoice>>
    askReadingSettings(QStringList installed, std::vector<ReadingRuleEntry> rules,
                       ReadingSettingsChoice current) override;
    QCoro::Task<SettingsAnswer> askSettings(QString keyText, double sessionCost,
                                            std::function<QCoro::Task<>()> clearKey) override;
    bool modalDialogOpen() const override;
    bool hideWindowForCapture() override;
    void showWindowAfterCapture() override;
    bool canPickRegion() const override { return true; }
    QCoro::Task<std::optional<QRect>> pickRegion(FrozenScreens screens) override;
    void closeWindow() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Shortcuts typed while a top-bar button has the keyboard (reached with
    // Tab) act as they do on the canvas.
    void keyPressEvent(QKeyEvent* event) override;
    // A picture file dropped on an empty editor opens as the Open command
    // opens it; pictures (files or data) dropped on a document join it as
    // image objects where they were dropped.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void placeNotification();
    bool takesDrop(const QDropEvent* event) const;
    QCoro::Task<> dropPictures(QStringList files, QByteArray data, std::optional<QPointF> at);
    QCoro::Task<std::optional<QString>> chooseThroughHost(QString method, QVariantMap arguments);
    // File dialogs asked for and not yet answered, the host's included
    // (which may not be on screen yet): they count as modal.
    int fileDialogsAsked_ = 0;
    struct FileDialogAsked;

    EditorScreenState* state_ = nullptr;
    TopBar* topBar_ = nullptr;
    ToolSidebar* sidebar_ = nullptr;
    CanvasArea* canvasArea_ = nullptr;
    ObjectPanel* objectPanel_ = nullptr;
    QLabel* notification_ = nullptr;
    QTimer* notificationTimer_ = nullptr;
    Messenger* messenger_ = nullptr;
};
