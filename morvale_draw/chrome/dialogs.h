#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLineEdit;
class QFrame;
class QVBoxLayout;
class QHBoxLayout;

// A Material-style modal dialog drawn inside the window: a dimming scrim over
// the whole window with a card in the middle. A click on the scrim or Escape
// dismisses it (result Rejected). It holds the keyboard while open: Tab and
// Shift+Tab cycle through its controls only, focus that wanders elsewhere in
// the window comes back, and Escape dismisses it wherever the focus is.
// When it closes, the keyboard goes back to where it was before it opened,
// or to the fallback (the canvas) when that is gone.
class ModalCard : public QWidget {
    Q_OBJECT
public:
    ModalCard(const QString& title, QWidget* parent);

    // Shows the card over the parent's window and takes the focus.
    void open();
    void accept() { finish(QDialog::Accepted); }
    void reject() { finish(QDialog::Rejected); }
    int result() const { return result_; }
    bool isFinished() const { return finished_; }

    // The one card currently open in this application, if any.
    static ModalCard* current();

    // Takes the focus when the card closes and the widget that had it before
    // the card opened is gone, hidden or disabled.
    void setFallbackFocus(QWidget* widget) { fallbackFocus_ = widget; }

signals:
    void finished(int result);

protected:
    QVBoxLayout* content() const { return content_; }
    // The control that takes the focus when the card opens; without one the
    // first widget of the focus chain does.
    void setInitialFocus(QWidget* widget) { initialFocus_ = widget; }
    QHBoxLayout* actions() const { return actions_; }
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void finish(int result);
    // The card's controls that Tab reaches, in focus-chain order.
    QList<QWidget*> tabControls() const;
    void focusFirstControl(Qt::FocusReason reason);
    void keepFocusInside(QWidget* now);
    void giveFocusBack();

    QFrame* card_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QHBoxLayout* actions_ = nullptr;
    QPointer<QWidget> initialFocus_;
    QPointer<QWidget> previousFocus_;
    QPointer<QWidget> fallbackFocus_;
    int result_ = QDialog::Rejected;
    bool finished_ = false;
};

// Title, body and two buttons: a plain cancel button and a filled accept button.
class ConfirmDialog : public ModalCard {
    Q_OBJECT
public:
    ConfirmDialog(const QString& title, const QString& body, const QString& cancelLabel,
                  const QString& acceptLabel, QWidget* parent);
};

// Title, body and a row of buttons in the given order; the one at
// `defaultIndex` is filled and has the focus, so Enter presses it. Each
// button is named after its label ("Save" is saveButton).
class ChoiceDialog : public ModalCard {
    Q_OBJECT
public:
    ChoiceDialog(const QString& title, const QString& body, const QStringList& buttons,
                 int defaultIndex, QWidget* parent);
    // The button pressed, or none when dismissed.
    std::optional<int> chosen() const { return chosen_; }

private:
    std::optional<int> chosen_;
};

// One single-line text field with "Cancel" and "OK"; Enter accepts.
class TextDialog : public ModalCard {
    Q_OBJECT
public:
    TextDialog(const QString& title, QWidget* parent);
    QString text() const;
    QLineEdit* field() const { return field_; }

private:
    QLineEdit* field_ = nullptr;
};

namespace dialogs {
// Opens the card and waits until it finishes or is destroyed (Rejected then).
// The card deletes itself afterwards.
QCoro::Task<int> run(ModalCard* card);

// `nameFilters`, when given, are the dialog's file types instead of one
// made of `extensions`; the first is selected.
QFileDialog* makeFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                            const QString& suggestedName, const QStringList& extensions,
                            const QStringList& nameFilters = {});
// The chosen path, or none when cancelled or destroyed.
// `deleteAfter` false leaves the dialog to the caller, to read more of its
// answer (the file type chosen) before it deletes it.
QCoro::Task<std::optional<QString>> runFileDialog(QFileDialog* dialog, bool deleteAfter = true);
// A file dialog's name filter: "LABEL (*.a *.b)", the label being the
// extensions themselves ("A/B") when empty.
QString nameFilter(const QString& label, const QStringList& extensions);
} // namespace dialogs
