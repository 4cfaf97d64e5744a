/*
 * Builds the side panel that lists the document's objects, with a header of order, delete and
 * flatten buttons above a scrolling list. Each object gets an ObjectTile that paints a colour
 * swatch and the elided name. A tile emits clicked with its id on a left release inside it, or on
 * an unmodified Space, Return or Enter, and the panel forwards that id to selectFromList. A
 * BackgroundTile after the tiles stands for the base image and is shown only while one exists. The
 * panel refreshes on every changed signal of the state, but keeps tiles per object id and reorders
 * them only when the id order changes.
 */
#include "chrome/object_panel.h"

#include "chrome/icon_button.h"
#include "chrome/theme.h"
#include "core/async.h"
#include "editor/editor_screen_state.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int tileMargin = 4;
constexpr int tilePadding = 8;
constexpr int swatchDiameter = 12;
constexpr int orderIconSize = 16;
constexpr int orderButtonSize = 24;
constexpr int flattenIconSize = 14;
constexpr int flattenHeight = 24;
constexpr int backgroundIconSize = 14;

// isVisibleTo(parent) reads the widget's own shown flag whether or not the panel is on screen.
// setVisible runs only when that flag differs, since refresh runs on every state change.
void setShownIfChanged(QWidget* widget, bool shown) {
    if (widget->isVisibleTo(widget->parentWidget()) != shown) {
        widget->setVisible(shown);
    }
}

} // namespace

ObjectTile::ObjectTile(qint64 objectId, QWidget* parent) : QWidget(parent), objectId_(objectId) {
    setObjectName(QStringLiteral("objectTile"));
    // height is the class's own constant, also used for the vertical layout in paintEvent.
    setFixedHeight(height);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ObjectTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // Only unmodified keys press the tile; with any modifier the event goes to QWidget's handler
    // instead.
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        emit clicked(objectId_);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ObjectTile::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void ObjectTile::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ObjectTile::setContent(const QString& title, QRgb color, bool selected) {
    // refreshList calls this for every object on every change, so unchanged content returns before
    // the tooltip is reset or a repaint is queued.
    if (title_ == title && color_ == color && selected_ == selected) {
        return;
    }
    title_ = title;
    color_ = color;
    selected_ = selected;
    setToolTip(title_);
    update();
}

void ObjectTile::mouseReleaseEvent(QMouseEvent* event) {
    // The release must land inside the tile, so pressing and dragging off it selects nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked(objectId_);
    }
    QWidget::mouseReleaseEvent(event);
}

void ObjectTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill is inset 4 pixels at the sides and 1 pixel at top and bottom.
    const QRectF pill = QRectF(rect()).adjusted(tileMargin, 1, -tileMargin, -1);
    painter.setPen(Qt::NoPen);
    if (selected_) {
        painter.setBrush(theme::selection);
        painter.drawRoundedRect(pill, 8, 8);
    } else if (underMouse()) {
        painter.setBrush(theme::withOpacity(theme::onSurface, 0.08));
        painter.drawRoundedRect(pill, 8, 8);
    }
    if (hasFocus()) {
        painter.setPen(QPen(theme::onSurface, 2));
        painter.setBrush(Qt::NoBrush);
        // The ring lies 1 pixel inside the pill, with its radius reduced by 1 so the corners stay
        // concentric.
        painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), 7, 7);
        painter.setPen(Qt::NoPen);
    }

    const double left = tileMargin + tilePadding;
    // With left = 12, the 11-pixel circle starts at x 12.5, so its 1-pixel ring falls on pixel
    // centres inside a 12-pixel square.
    const QRectF swatch(left + 0.5, (height - swatchDiameter) / 2.0 + 0.5, swatchDiameter - 1,
                        swatchDiameter - 1);
    painter.setBrush(QColor::fromRgba(color_));
    painter.setPen(QPen(theme::ring, 1));
    painter.drawEllipse(swatch);

    // The text starts after the swatch and a padding: 12 + 12 + 8 = 32.
    const int textLeft = static_cast<int>(left) + swatchDiameter + tilePadding;
    const QRect textRect(textLeft, 0, width() - textLeft - tileMargin - tilePadding, height);
    const QFont font = theme::textFont(11);
    painter.setFont(font);
    painter.setPen(selected_ ? theme::onSecondaryContainer : theme::onSurface);
    // Long names are cut with an ellipsis to fit the text width.
    const QString shown = QFontMetrics(font).elidedText(title_, Qt::ElideRight, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
}

BackgroundTile::BackgroundTile(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("backgroundTile"));
    setFixedHeight(height);
}

QString BackgroundTile::subtitle() const {
    return QStringLiteral("Pixel tools edit this");
}

void BackgroundTile::setTitle(const QString& title) {
    if (title_ != title) {
        title_ = title;
        setToolTip(title_);
        update();
    }
}

void BackgroundTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(theme::mutedText);

    const int left = tileMargin + tilePadding;
    painter.setFont(theme::iconFont(backgroundIconSize));
    // The glyph box is 2 pixels wider than a swatch and starts 1 pixel to its left, so the icon is
    // centred where object tiles put their swatch.
    painter.drawText(QRect(left - 1, 0, swatchDiameter + 2, height), Qt::AlignCenter,
                     QStringLiteral("image"));

    const int textLeft = left + swatchDiameter + tilePadding;
    const int textWidth = width() - textLeft - tileMargin - tilePadding;
    const QFont titleFont = theme::textFont(11);
    const QFont subtitleFont = theme::textFont(9);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int blockHeight = titleMetrics.height() + subtitleMetrics.height();
    // The title and subtitle form one block, centred vertically in the tile.
    const int top = (height - blockHeight) / 2;
    painter.setFont(titleFont);
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
    painter.setFont(subtitleFont);
    painter.drawText(
        QRect(textLeft, top + titleMetrics.height(), textWidth, subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(subtitle(), Qt::ElideRight, textWidth));
}

ObjectPanel::ObjectPanel(EditorScreenState& state, QWidget* parent)
    : QFrame(parent), state_(state) {
    setObjectName(QStringLiteral("objectPanel"));
    setFixedWidth(width);
    setStyleSheet(
        QStringLiteral("#objectPanel { background-color: %1; border-left: 1px solid %2; }")
            .arg(theme::surface.name(), theme::divider.name()));

    auto* column = new QVBoxLayout(this);
    // The 1-pixel left margin keeps the style sheet's left border from being covered by the
    // children.
    column->setContentsMargins(1, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("objectPanelHeader"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(12, 8, 6, 8);
    headerColumn->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("Objects"), header);
    title->setObjectName(QStringLiteral("objectPanelTitle"));
    title->setFont(theme::textFont(12, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurface.name()));
    title->setMinimumHeight(orderButtonSize);
    titleRow->addWidget(title);
    titleRow->addStretch(1);

    // The lambdas capture a plain pointer to the state. They are connected with the panel as
    // context, so they are dropped together with it.
    EditorScreenState* s = &state_;
    // Captures header and titleRow by reference, so it is only usable inside this constructor.
    auto orderButton = [&](const char* name, const QString& glyph, const QString& tooltip,
                           auto action) {
        auto* button = new IconButton(glyph, orderIconSize, orderButtonSize, header);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(tooltip);
        connect(button, &QAbstractButton::clicked, this, action);
        titleRow->addWidget(button);
        return button;
    };
    toFront_ = orderButton("moveToFrontButton", QStringLiteral("vertical_align_top"),
                           QStringLiteral("Move to Front"), [s] { s->moveSelectedToFront(); });
    toBack_ = orderButton("moveToBackButton", QStringLiteral("vertical_align_bottom"),
                          QStringLiteral("Move to Back"), [s] { s->moveSelectedToBack(); });
    delete_ = orderButton("deleteButton", QStringLiteral("delete_outline"),
                          QStringLiteral("Delete"), [s] { s->deleteSelected(); });
    headerColumn->addLayout(titleRow);

    flatten_ =
        new IconButton(QStringLiteral("layers_clear"), flattenIconSize, flattenHeight, header);
    flatten_->setObjectName(QStringLiteral("flattenButton"));
    flatten_->setText(QStringLiteral("Flatten"));
    flatten_->setLabelPixels(10);
    flatten_->setContentColor(theme::primary);
    connect(flatten_, &QAbstractButton::clicked, this, [s] {
        // Runs on by itself; its result is not waited for.
        async::runDetached(s->flattenSelected());
    });
    headerColumn->addWidget(flatten_, 0, Qt::AlignLeft);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("objectPanelDivider"));
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background-color: %1;").arg(theme::divider.name()));
    column->addWidget(divider);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("objectList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes no focus, so Tab goes straight from the buttons to the tiles.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // content has no parent until setWidget hands it to the scroll area.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("objectListContent"));
    content->setAutoFillBackground(false);
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 4, 0, 4);
    list_->setSpacing(0);
    background_ = new BackgroundTile(content);
    // Tiles are inserted at indexes 0 to n-1, ahead of these two items. So the background tile
    // always follows the objects, and the stretch keeps the entries at the top.
    list_->addWidget(background_);
    list_->addStretch(1);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);

    // The first refresh runs only after everything above exists, and sets the buttons and list to
    // match the current state.
    connect(&state_, &EditorScreenState::changed, this, &ObjectPanel::refresh);
    refresh();
}

// Returns the list's visible widgets in layout order. The stretch item has no widget and is
// skipped, and so is a hidden background tile.
QList<QWidget*> ObjectPanel::entries() const {
    QList<QWidget*> shown;
    for (int index = 0; index < list_->count(); ++index) {
        QWidget* widget = list_->itemAt(index)->widget();
        if (widget && widget->isVisibleTo(widget->parentWidget())) {
            shown << widget;
        }
    }
    return shown;
}

void ObjectPanel::refresh() {
    const DrawObjectPtr selected = state_.selectedObject();
    // The order and delete buttons need a selected object; flatten also needs that object to be an
    // image.
    setShownIfChanged(toFront_, selected != nullptr);
    setShownIfChanged(toBack_, selected != nullptr);
    setShownIfChanged(delete_, selected != nullptr);
    setShownIfChanged(flatten_, selected && selected->type == ObjectType::image);
    refreshList();
}

void ObjectPanel::refreshList() {
    // The list changes far less often than the screen is rebuilt (every
    // pointer move rebuilds it), so tiles are kept per object id and only
    // created, dropped or moved when the list itself changes.
    std::vector<qint64> order;
    // The list runs from the last object in state_.objects to the first, so the last object is the
    // top tile.
    order.reserve(state_.objects.size());
    for (auto it = state_.objects.rbegin(); it != state_.objects.rend(); ++it) {
        order.push_back((*it)->id);
    }

    // The tiles are rebuilt only when the id sequence differs. Changes of name, colour or
    // selection alone go straight to setContent below.
    if (order != shownOrder_) {
        // Tiles still needed move to kept. What is left in tiles_ belongs to objects that are gone
        // and is deleted.
        std::map<qint64, ObjectTile*> kept;
        for (qint64 id : order) {
            auto found = tiles_.find(id);
            if (found != tiles_.end()) {
                kept.emplace(id, found->second);
                tiles_.erase(found);
            }
        }
        for (auto& [id, tile] : tiles_) {
            delete tile;
        }
        tiles_ = std::move(kept);
        // The kept tiles leave the layout so they can be reinserted at their new indexes.
        for (auto& [id, tile] : tiles_) {
            list_->removeWidget(tile);
        }
        QWidget* content = scroll_->widget();
        for (std::size_t index = 0; index < order.size(); ++index) {
            // operator[] adds a null entry for a new id, which the null check turns into a new
            // tile. For example, going from [3, 1] to [2, 3] deletes tile 1, keeps tile 3, creates
            // tile 2, and inserts 2 at index 0 and 3 at index 1.
            ObjectTile*& tile = tiles_[order[index]];
            if (!tile) {
                tile = new ObjectTile(order[index], content);
                EditorScreenState* s = &state_;
                connect(tile, &ObjectTile::clicked, this,
                        [s](qint64 id) { s->selectFromList(id); });
            }
            list_->insertWidget(static_cast<int>(index), tile);
            // A layout shows new children only later, from the event loop.
            tile->show();
        }
        shownOrder_ = std::move(order);
        // Tab walks the entries top down, after the panel's buttons.
        QWidget* previous = flatten_;
        for (qint64 id : shownOrder_) {
            QWidget::setTabOrder(previous, tiles_[id]);
            previous = tiles_[id];
        }
    }

    const std::vector<qint64> selected = state_.selectedIds();
    for (const DrawObjectPtr& object : state_.objects) {
        // Every object has a tile here: tiles_ holds exactly the ids of shownOrder_, which matches
        // the current objects after the block above.
        tiles_[object->id]->setContent(object->autoName(), object->color,
                                       std::find(selected.begin(), selected.end(), object->id) !=
                                           selected.end());
    }

    // The background title is updated only while a base image exists; otherwise the tile is just
    // hidden.
    setShownIfChanged(background_, state_.baseImage.has_value());
    if (state_.baseImage) {
        background_->setTitle(state_.backgroundLabel());
    }
}
