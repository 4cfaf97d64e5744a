/*
 * Builds dialogs drawn inside the window ("cards") and file dialogs, and turns how they end into
 * coroutine results. A subclass's constructor fills content_ and adds buttons to actions_. open()
 * then appends the button row, covers the parent's window, remembers where the focus was, and
 * installs an application-wide event filter and a focusChanged handler. Together these keep Tab,
 * Escape and stray focus inside the card. finish() removes both, hands the focus back, hides the
 * card and emits finished once. dialogs::run awaits that signal, reads result() and deletes the
 * card. File dialogs follow the same path through makeFileDialog and runFileDialog.
 */
#include "chrome/dialogs.h"

#include "chrome/theme.h"
#include "core/async.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The card last opened and not yet finished. open() overwrites it, and finish() clears it only
// while it still names that card. Being a QPointer, it also becomes null if the card is destroyed
// without finishing, so current() never returns a dangling pointer.
QPointer<ModalCard> openCard;
}

// The card becomes a child of the parent's top-level window rather than of the parent itself, so
// it can cover the whole window. With no parent it is a top-level widget of its own.
ModalCard::ModalCard(const QString& title, QWidget* parent)
    : QWidget(parent ? parent->window() : nullptr) {
    setObjectName(QStringLiteral("modalCard"));
    // Closing does not delete the card: dialogs::run reads its result first and then deletes it
    // with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // StrongFocus lets the card itself take the focus when it has no control Tab can reach; this
    // is focusFirstControl's last branch.
    setFocusPolicy(Qt::StrongFocus);

    // The outer layout fills the scrim and centres the card frame in it, whatever the window's
    // size.
    auto* outer = new QVBoxLayout(this);
    outer->setAlignment(Qt::AlignCenter);
    card_ = new QFrame(this);
    card_->setObjectName(QStringLiteral("dialogCard"));
    card_->setMinimumWidth(280);
    card_->setMaximumWidth(560);
    card_->setStyleSheet(
        QStringLiteral("#dialogCard { background-color: %1; border-radius: 28px; }")
            .arg(theme::surfaceContainerHigh.name()));
    outer->addWidget(card_);

    content_ = new QVBoxLayout(card_);
    content_->setContentsMargins(24, 24, 24, 24);
    content_->setSpacing(16);
    auto* heading = new QLabel(title, card_);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 24px;").arg(theme::onSurface.name()));
    content_->addWidget(heading);

    // The button row is not added to content_ until open(), so whatever a subclass's constructor
    // adds to content_ lands above the buttons.
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    // The leading stretch pushes the buttons to the right end of the row.
    actions_->addStretch(1);

    // Watching the host window's resize events lets eventFilter keep the scrim the size of the
    // window.
    if (parentWidget()) {
        parentWidget()->installEventFilter(this);
    }
}

ModalCard* ModalCard::current() {
    return openCard.data();
}

void ModalCard::open() {
    content_->addLayout(actions_);
    // Enter on a focused button presses it, as in any dialog.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(true);
    }
    if (QWidget* host = parentWidget()) {
        // The card is a child of the host, so the host's rect() (origin 0,0) is exactly the area
        // to cover.
        setGeometry(host->rect());
    }
    openCard = this;
    QWidget* before = QApplication::focusWidget();
    // Only a widget of this same window and outside the card is remembered. For example, focus in
    // another top-level window is not, and giveFocusBack then falls back to fallbackFocus_.
    if (before && before != this && !isAncestorOf(before) && before->window() == window()) {
        previousFocus_ = before;
    }
    show();
    raise();
    // An explicit initial control takes the focus directly. Without one, focusFirstControl picks
    // the first control Tab reaches, or the card itself.
    if (initialFocus_) {
        initialFocus_->setFocus(Qt::OtherFocusReason);
    } else {
        focusFirstControl(Qt::OtherFocusReason);
    }
    // Escape is seen before whichever widget has the focus gets it.
    qApp->installEventFilter(this);
    // The card is the connection's context object, so the handler goes away with the card;
    // finish() also disconnects it earlier.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { keepFocusInside(now); });
}

void ModalCard::finish(int result) {
    // finish runs at most once. A second accept or reject, such as Escape seen both by the filter
    // and by keyPressEvent, changes nothing and emits nothing.
    if (finished_) {
        return;
    }
    finished_ = true;
    result_ = result;
    // A card opened later may already have replaced the shared pointer; that one stays current.
    if (openCard == this) {
        openCard = nullptr;
    }
    // From here on, Escape and focus moves in the window behave as they would without the card.
    qApp->removeEventFilter(this);
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // Before hiding: a hidden card that still holds the focus would keep it
    // among its own controls, and every shortcut would be dead.
    giveFocusBack();
    hide();
    // Emitted last, so a listener sees the card hidden, result_ set and isFinished() true.
    emit finished(result);
}

QList<QWidget*> ModalCard::tabControls() const {
    QList<QWidget*> controls;
    // The focus chain is circular, so the walk goes from the card's successor round until it is
    // back at the card; it also stops at a null link.
    for (QWidget* widget = nextInFocusChain(); widget && widget != this;
         widget = widget->nextInFocusChain()) {
        // isVisibleTo judges visibility relative to the card, so controls count even before the
        // card itself is shown. The TabFocus bit is also part of StrongFocus and WheelFocus.
        if (isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            controls << widget;
        }
    }
    return controls;
}

void ModalCard::focusFirstControl(Qt::FocusReason reason) {
    const QList<QWidget*> controls = tabControls();
    // The initial control is used only if Tab could reach it. Otherwise the first such control
    // takes the focus; failing that, the card takes it, so the keyboard never leaves the card.
    if (initialFocus_ && controls.contains(initialFocus_.data())) {
        initialFocus_->setFocus(reason);
    } else if (!controls.isEmpty()) {
        controls.first()->setFocus(reason);
    } else {
        setFocus(reason);
    }
}

void ModalCard::giveFocusBack() {
    // A candidate for the returned focus must be in this window, outside the card, visible,
    // enabled and reachable by Tab.
    auto usable = [this](QWidget* widget) {
        return widget && widget->window() == window() && !isAncestorOf(widget) &&
               widget->isVisible() && widget->isEnabled() &&
               (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    };
    QWidget* target = nullptr;
    if (usable(previousFocus_.data())) {
        target = previousFocus_.data();
    } else if (fallbackFocus_) {
        // The fallback itself, or the first control shown inside it.
        if (usable(fallbackFocus_.data())) {
            target = fallbackFocus_.data();
        }
        // The fallback widget itself is tried first. Otherwise its first usable descendant, in
        // findChildren order, takes the focus; the check at the top of the loop stops at the first
        // match.
        for (QWidget* child : fallbackFocus_->findChildren<QWidget*>()) {
            if (target) {
                break;
            }
            if (usable(child)) {
                target = child;
            }
        }
    }
    if (target) {
        target->setFocus(Qt::OtherFocusReason);
    } else if (QWidget* focused = QApplication::focusWidget();
               focused && (focused == this || isAncestorOf(focused))) {
        focused->clearFocus();
    }
}

bool ModalCard::focusNextPrevChild(bool next) {
    if (finished_) {
        // Once finished, Tab moves as it would in any widget.
        return QWidget::focusNextPrevChild(next);
    }
    const QList<QWidget*> controls = tabControls();
    if (controls.isEmpty()) {
        // Returning true with no controls keeps Tab from moving the focus out of the card.
        return true;
    }
    const qsizetype current = controls.indexOf(QApplication::focusWidget());
    const qsizetype count = controls.size();
    const qsizetype target =
        current < 0 ? (next ? 0 : count - 1) : (current + (next ? 1 : count - 1)) % count;
    controls[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ModalCard::keepFocusInside(QWidget* now) {
    // Only focus that lands elsewhere in this same window is pulled back. Moves into the card, to
    // other windows, to nothing, or after finish are left alone.
    if (finished_ || !now || now == this || isAncestorOf(now) || now->window() != window()) {
        return;
    }
    focusFirstControl(Qt::OtherFocusReason);
}

void ModalCard::mousePressEvent(QMouseEvent* event) {
    // A press on the scrim outside the card frame dismisses the card. The event is accepted either
    // way, so a press inside the frame goes no further up to the widgets beneath.
    if (!card_->geometry().contains(event->position().toPoint())) {
        reject();
    }
    event->accept();
}

void ModalCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
    }
    // The card holds the keyboard: nothing typed here reaches the editor.
    event->accept();
}

void ModalCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Half-transparent black over the whole window forms the scrim. The frame's own background
    // comes from its style sheet.
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
}

bool ModalCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    // The filter sits on the application, so it sees key presses for every object before they are
    // delivered. Escape aimed at any widget of this window dismisses the card and is consumed;
    // keys in other windows pass through.
    if (event->type() == QEvent::KeyPress && !finished_ &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target->window() == window()) {
            reject();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

// The question's text under a card's title, as every question card shows it.
QLabel* bodyLabel(const QString& body) {
    // Created without a parent; adding it to the card's layout reparents it into the card.
    auto* text = new QLabel(body);
    text->setObjectName(QStringLiteral("dialogBody"));
    text->setWordWrap(true);
    text->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg(theme::onSurfaceVariant.name()));
    return text;
}

} // namespace

// No initial focus is set, so focusFirstControl gives the focus to the first button Tab reaches.
ConfirmDialog::ConfirmDialog(const QString& title, const QString& body, const QString& cancelLabel,
                             const QString& acceptLabel, QWidget* parent)
    : ModalCard(title, parent) {
    content()->addWidget(bodyLabel(body));

    auto* cancel = new QPushButton(cancelLabel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* accept = new QPushButton(acceptLabel);
    accept->setObjectName(QStringLiteral("acceptButton"));
    accept->setProperty("filled", true);
    actions()->addWidget(cancel);
    actions()->addWidget(accept);
    connect(cancel, &QPushButton::clicked, this, &ModalCard::reject);
    connect(accept, &QPushButton::clicked, this, &ModalCard::accept);
}

ChoiceDialog::ChoiceDialog(const QString& title, const QString& body, const QStringList& buttons,
                           int defaultIndex, QWidget* parent)
    : ModalCard(title, parent) {
    content()->addWidget(bodyLabel(body));
    for (int index = 0; index < buttons.size(); ++index) {
        auto* button = new QPushButton(buttons[index]);
        // Named after its label, as the other cards' buttons are: "Save"
        // is saveButton, "Cancel" cancelButton.
        QString name = buttons[index];
        // For example, "Save As" becomes "SaveAs", then "saveAs", and the button is named
        // saveAsButton. An empty label gives just "Button".
        name.remove(QLatin1Char(' '));
        if (!name.isEmpty()) {
            name[0] = name[0].toLower();
        }
        button->setObjectName(name + QStringLiteral("Button"));
        // A defaultIndex outside the list leaves every button plain and sets no initial focus.
        if (index == defaultIndex) {
            button->setProperty("filled", true);
            setInitialFocus(button);
        }
        actions()->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, index] {
            // chosen_ is set before accept(), so it is already in place when finished is emitted.
            // A card dismissed by Escape or the scrim leaves it empty.
            chosen_ = index;
            accept();
        });
    }
}

TextDialog::TextDialog(const QString& title, QWidget* parent) : ModalCard(title, parent) {
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("textField"));
    field_->setMinimumWidth(280);
    content()->addWidget(field_);
    setInitialFocus(field_);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("acceptButton"));
    actions()->addWidget(cancel);
    actions()->addWidget(ok);
    connect(cancel, &QPushButton::clicked, this, &ModalCard::reject);
    connect(ok, &QPushButton::clicked, this, &ModalCard::accept);
    // Return in the field accepts just as OK does.
    connect(field_, &QLineEdit::returnPressed, this, &ModalCard::accept);
}

QString TextDialog::text() const {
    return field_->text();
}

namespace dialogs {

QCoro::Task<int> run(ModalCard* card) {
    // The card may be destroyed while this coroutine waits. A false from the wait or a null guard
    // then counts as Rejected.
    QPointer<ModalCard> guard(card);
    card->open();
    const bool finished = co_await async::signalOrDestroyed(card, &ModalCard::finished);
    if (!finished || !guard) {
        co_return QDialog::Rejected;
    }
    const int result = guard->result();
    // deleteLater defers the deletion to the event loop instead of deleting the card while its
    // finished signal is still being handled.
    guard->deleteLater();
    co_return result;
}

QFileDialog* makeFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                            const QString& suggestedName, const QStringList& extensions,
                            const QStringList& nameFilters) {
    // Parented to the top-level window and made window-modal, the dialog blocks only that window.
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setAcceptMode(mode);
    // Opening requires an existing file; saving accepts a new name.
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
    if (!title.isEmpty()) {
        dialog->setWindowTitle(title);
    }
    // Explicit filters win over extensions. With neither, the dialog keeps its own default filter.
    if (!nameFilters.isEmpty()) {
        dialog->setNameFilters(nameFilters);
    } else if (!extensions.isEmpty()) {
        dialog->setNameFilter(nameFilter(QString(), extensions));
    }
    if (!suggestedName.isEmpty()) {
        dialog->selectFile(suggestedName);
    }
    dialog->setWindowModality(Qt::WindowModal);
    return dialog;
}

// For example, an empty label with extensions png and jpg gives "PNG/JPG (*.png *.jpg)"; the label
// "Picture" gives "Picture (*.png *.jpg)".
QString nameFilter(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    return QStringLiteral("%1 (%2)").arg(
        label.isEmpty() ? extensions.join(QLatin1Char('/')).toUpper() : label,
        patterns.join(QLatin1Char(' ')));
}

QCoro::Task<std::optional<QString>> runFileDialog(QFileDialog* dialog, bool deleteAfter) {
    QPointer<QFileDialog> guard(dialog);
    // The keyboard goes back to the window, to where it was.
    if (QWidget* parent = dialog->parentWidget()) {
        // The parent is the connection's context, so the reactivation is dropped if the parent is
        // destroyed first.
        QObject::connect(dialog, &QDialog::finished, parent,
                         [parent] { parent->activateWindow(); });
    }
    // open() returns at once instead of running a nested loop as exec() does; the coroutine awaits
    // finished instead.
    dialog->open();
    const bool finished = co_await async::signalOrDestroyed(dialog, &QDialog::finished);
    if (!finished || !guard) {
        co_return std::nullopt;
    }
    std::optional<QString> path;
    // An accepted dialog with no selected file also yields none.
    if (guard->result() == QDialog::Accepted && !guard->selectedFiles().isEmpty()) {
        path = guard->selectedFiles().first();
    }
    // Without deleteAfter, the caller deletes the dialog once it has read what else it needs from
    // it.
    if (deleteAfter) {
        guard->deleteLater();
    }
    co_return path;
}

} // namespace dialogs
