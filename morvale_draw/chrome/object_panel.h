#pragma once

#include <QFrame>
#include <QRgb>
#include <map>
#include <vector>

class EditorScreenState;
class IconButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The list entry of one object: a colour swatch and the object's name,
// highlighted while the object is selected. A click asks to select it; so
// do Space and Enter once Tab has reached it (a light ring shows that).
class ObjectTile : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qint64 objectId READ objectId)
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(bool selected READ isSelected)
public:
    static constexpr int height = 32;

    ObjectTile(qint64 objectId, QWidget* parent = nullptr);

    qint64 objectId() const { return objectId_; }
    QString title() const { return title_; }
    QRgb color() const { return color_; }
    bool isSelected() const { return selected_; }
    void setContent(const QString& title, QRgb color, bool selected);

signals:
    void clicked(qint64 objectId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    qint64 objectId_;
    QString title_;
    QRgb color_ = 0;
    bool selected_ = false;
};

// The last entry: the background picture, which only the pixel tools change.
class BackgroundTile : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString subtitle READ subtitle)
public:
    static constexpr int height = 44;

    explicit BackgroundTile(QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString subtitle() const;
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
};

// The 160-pixel layer list at the right edge: the objects from the top-most
// down, then the background, with the commands for the selected object.
class ObjectPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 160;

    explicit ObjectPanel(EditorScreenState& state, QWidget* parent = nullptr);

    // The entries in the order shown, top first; the background entry, when
    // shown, is last.
    QList<QWidget*> entries() const;

private:
    void refresh();
    void refreshList();

    EditorScreenState& state_;
    IconButton* toFront_ = nullptr;
    IconButton* toBack_ = nullptr;
    IconButton* delete_ = nullptr;
    IconButton* flatten_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::map<qint64, ObjectTile*> tiles_;
    std::vector<qint64> shownOrder_;
    BackgroundTile* background_ = nullptr;
};
