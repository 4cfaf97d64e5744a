/*
 * Builds two modal cards on top of ModalCard: one for generating a picture and one for settings.
 * In the generate card, every click on a template chip, edit of the prompt and change of model or
 * quality runs refresh. Refresh reads choice() and derives the chip checks, the subtitle, the
 * price estimate and whether Generate is enabled. The settings card holds the masked key, the
 * session cost and three option boxes. Clear Key awaits the caller's coroutine in a detached task
 * and then accepts with cleared_ set. The finished handler stores the options only on a plain
 * accept, and answer() reads the result and cleared_ once the card has closed.
 */
#include "chrome/ai_dialogs.h"

#include "ai/ai_prices.h"
#include "chrome/flow_layout.h"
#include "chrome/theme.h"
#include "core/async.h"
#include "editor/user_options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const char* const providerSite = "platform.openai.com";
const char* const keyPrefixHint = "sk-\u2026";
const int passwordBullet = 0x2022;
// The width of the generate dialog's content; the chips wrap within it.
const int contentWidth = 480;

// The colour and size go into the label's own stylesheet, so they win over the dialog's sheet. The
// label has no parent until a layout adopts it.
QLabel* smallLabel(const QString& text, const QColor& color, int pixelSize) {
    auto* label = new QLabel(text);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: %2px;").arg(color.name()).arg(pixelSize));
    return label;
}

// The markers %1 to %9 are filled in order by the single arg call. %1 is used three times: for
// chip text, the chip focus border and field text. On focus the padding shrinks by one pixel while
// the border grows from 1 to 2, so a chip keeps its size (6 + 1 = 5 + 2, and 12 + 1 = 11 + 2). The
// disabled colours use HexArgb so their opacity survives.
QString dialogStyle() {
    return QStringLiteral(
               "QPushButton#templateChip { color: %1; background: transparent; border: 1px solid "
               "%2; border-radius: 8px; padding: 6px 12px; font-weight: 500; }"
               "QPushButton#templateChip:checked { color: %3; background-color: %4; border-color: "
               "%4; }"
               "QPushButton#templateChip:focus { border: 2px solid %1; padding: 5px 11px; }"
               "QPlainTextEdit, QComboBox { background-color: %5; color: %1; border: 1px solid %6; "
               "border-radius: 4px; padding: 6px; }"
               "QPlainTextEdit:focus, QComboBox:focus { border: 2px solid %7; }"
               "QPushButton[filled=\"true\"]:disabled { color: %8; background-color: %9; }")
        .arg(theme::onSurfaceVariant.name(), theme::outlineVariant.name(),
             theme::onSecondaryContainer.name(), theme::secondaryContainer.name(),
             theme::surfaceContainerHighest.name(), theme::outline.name(), theme::primary.name(),
             theme::withOpacity(theme::onSurface, 0.38).name(QColor::HexArgb),
             theme::withOpacity(theme::onSurface, 0.12).name(QColor::HexArgb));
}

// Each item shows choice.shown and carries choice.id as its data, so findData matches current
// against ids, not labels. For example, an id missing from the array is appended with itself as
// both label and data, then selected as the last item.
template <std::size_t N>
QComboBox* choiceBox(const std::array<AIChoice, N>& choices, const QString& current) {
    auto* box = new QComboBox;
    for (const AIChoice& choice : choices) {
        box->addItem(QString::fromUtf8(choice.shown), QString::fromUtf8(choice.id));
    }
    // A value the list does not offer is kept and shown as it is.
    int index = box->findData(current);
    if (index < 0) {
        box->addItem(current, current);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    return box;
}

// A dropdown with its caption above.
QWidget* captioned(const QString& caption, QWidget* field) {
    auto* column = new QWidget;
    // A fixed vertical policy stops the caption and its field from stretching taller when the card
    // grows.
    column->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(smallLabel(caption, theme::onSurfaceVariant, 12));
    layout->addWidget(field);
    return column;
}

// The dialog is held through a QPointer, so if it is destroyed during the await it reads as null.
// An empty clearKey skips the wait and goes straight to the check.
QCoro::Task<> clearAndClose(QPointer<SettingsDialog> dialog,
                            std::function<QCoro::Task<>()> clearKey,
                            std::function<void()> closeAsCleared) {
    if (clearKey) {
        co_await clearKey();
    }
    // Closed meanwhile (Cancel, Escape, the window gone): that answer stands.
    if (dialog && !dialog->isFinished()) {
        closeAsCleared();
    }
}

} // namespace

GenerateDialog::GenerateDialog(const QString& model, const QString& quality, QWidget* parent)
    : ModalCard(QStringLiteral("AI Generate"), parent) {
    setStyleSheet(dialogStyle());

    auto* chips = new QWidget;
    chips->setObjectName(QStringLiteral("templateChips"));
    auto* flow = new FlowLayout(chips, contentWidth, 8);
    // chips_ is filled in template order, and index is captured by value. refresh relies on this
    // to compare chip i with the address of aiTemplates[i].
    for (int index = 0; index < static_cast<int>(aiTemplates.size()); ++index) {
        auto* chip = new QPushButton(QString::fromUtf8(aiTemplates[index].label));
        chip->setObjectName(QStringLiteral("templateChip"));
        chip->setCheckable(true);
        // With TabFocus a mouse click does not pull focus onto the chip, and chooseTemplate then
        // puts it back on the prompt.
        chip->setFocusPolicy(Qt::TabFocus);
        connect(chip, &QPushButton::clicked, this, [this, index] { chooseTemplate(index); });
        flow->addWidget(chip);
        chips_ << chip;
    }
    content()->addWidget(chips);

    subtitle_ = smallLabel(QString(), theme::mutedText, 12);
    subtitle_->setObjectName(QStringLiteral("templateSubtitle"));
    subtitle_->hide();
    content()->addWidget(subtitle_);

    prompt_ = new QPlainTextEdit;
    prompt_->setObjectName(QStringLiteral("promptField"));
    prompt_->setTabChangesFocus(true);
    const int lineHeight = QFontMetrics(prompt_->font()).lineSpacing();
    // The height is two text lines plus 24 pixels for padding and border; a line spacing of 16
    // gives 56. Longer prompts scroll inside that fixed height.
    prompt_->setFixedHeight(2 * lineHeight + 24);
    connect(prompt_, &QPlainTextEdit::textChanged, this, &GenerateDialog::refresh);
    content()->addWidget(captioned(QStringLiteral("Describe what you want"), prompt_));
    setInitialFocus(prompt_);

    // The boxes are filled before their signals are connected. This way setCurrentIndex inside
    // choiceBox cannot call refresh while estimate_ and generate_ are still null.
    model_ = choiceBox(aiModelChoices, model);
    model_->setObjectName(QStringLiteral("modelChoice"));
    quality_ = choiceBox(aiQualityChoices, quality);
    quality_->setObjectName(QStringLiteral("qualityChoice"));
    connect(model_, &QComboBox::currentIndexChanged, this, &GenerateDialog::refresh);
    connect(quality_, &QComboBox::currentIndexChanged, this, &GenerateDialog::refresh);
    auto* choices = new QHBoxLayout;
    choices->setSpacing(12);
    choices->addWidget(captioned(QStringLiteral("Model"), model_), 1);
    choices->addWidget(captioned(QStringLiteral("Quality"), quality_), 1);
    content()->addLayout(choices);

    estimate_ = smallLabel(QString(), theme::onSurfaceVariant, 14);
    estimate_->setObjectName(QStringLiteral("estimateLine"));
    content()->addWidget(estimate_);

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    generate_ = new QPushButton;
    generate_->setObjectName(QStringLiteral("generateButton"));
    generate_->setProperty("filled", true);
    actions()->addWidget(cancel);
    actions()->addWidget(generate_);
    connect(cancel, &QPushButton::clicked, this, &ModalCard::reject);
    connect(generate_, &QPushButton::clicked, this, &ModalCard::accept);
    // This first refresh runs only after every widget refresh touches exists, and it sets the
    // estimate, the button text and the enabled state.
    refresh();
}

// chosen_ is null until a chip is clicked. The model and quality strings are item data: an id from
// the arrays, or the kept unknown value.
GenerateChoice GenerateDialog::choice() const {
    return {chosen_, prompt_->toPlainText(), model_->currentData().toString(),
            quality_->currentData().toString()};
}

// A checkable chip toggles itself on click. Because refresh then sets every chip from chosen_,
// clicking the chosen chip again leaves it checked, and no click returns chosen_ to null.
void GenerateDialog::chooseTemplate(int index) {
    chosen_ = &aiTemplates[static_cast<std::size_t>(index)];
    refresh();
    // Typing after a click on a chip goes on in the prompt.
    prompt_->setFocus(Qt::OtherFocusReason);
}

void GenerateDialog::refresh() {
    for (int index = 0; index < chips_.size(); ++index) {
        chips_[index]->setChecked(chosen_ == &aiTemplates[static_cast<std::size_t>(index)]);
    }
    subtitle_->setVisible(chosen_ != nullptr);
    if (chosen_) {
        subtitle_->setText(QString::fromUtf8(chosen_->subtitle));
    }
    const GenerateChoice current = choice();
    // One formatted price feeds both texts, so the estimate line and the button always agree.
    const QString price = formatDollars(aiPrice(current.model, current.quality));
    estimate_->setText(QStringLiteral("Estimated cost: $") + price);
    generate_->setText(QStringLiteral("Generate (~$") + price + QLatin1Char(')'));
    // Blanks count as a prompt: only a truly empty field with no template
    // has nothing to ask for.
    generate_->setEnabled(!current.prompt.isEmpty() || chosen_ != nullptr);
}

SettingsDialog::SettingsDialog(const QString& keyText, double sessionCost,
                               std::function<QCoro::Task<>()> clearKey, QWidget* parent)
    : ModalCard(QStringLiteral("Settings"), parent), clearKey_(std::move(clearKey)) {
    auto* heading = new QLabel(QStringLiteral("OpenAI API Key"));
    heading->setObjectName(QStringLiteral("keyHeading"));
    heading->setFont(theme::textFont(16, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurface.name()));
    content()->addWidget(heading);

    auto* hint = smallLabel(QStringLiteral("Used for AI image generation. Get a key at ") +
                                QLatin1String(providerSite),
                            theme::onSurfaceVariant, 13);
    hint->setObjectName(QStringLiteral("keyHint"));
    hint->setWordWrap(true);
    content()->addWidget(hint);

    key_ = new QLineEdit(keyText);
    key_->setObjectName(QStringLiteral("keyField"));
    key_->setEchoMode(QLineEdit::Password);
    key_->setPlaceholderText(QString::fromUtf8(keyPrefixHint));
    key_->setMinimumWidth(360);
    // The mask character is given to the stylesheet as a code point number.
    key_->setStyleSheet(
        QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(passwordBullet));
    // Neither completion nor input methods get to see or remember the key.
    key_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    content()->addWidget(key_);
    setInitialFocus(key_);

    // The cost line appears only for a positive amount; zero hides it.
    if (sessionCost > 0) {
        auto* cost =
            smallLabel(QStringLiteral("Session cost so far: $") + formatDollars(sessionCost),
                       theme::onSurfaceVariant, 13);
        cost->setObjectName(QStringLiteral("sessionCost"));
        content()->addWidget(cost);
    }

    // Called before the buttons are made, so the options sit under the key. It also connects the
    // finished handler that saves them.
    addOptions();

    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto* clear = new QPushButton(QStringLiteral("Clear Key"));
    clear->setObjectName(QStringLiteral("clearKeyButton"));
    clear->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; }").arg(QColor(0xF4, 0x43, 0x36).name()));
    auto* save = new QPushButton(QStringLiteral("Save"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setProperty("filled", true);
    actions()->addWidget(cancel);
    actions()->addWidget(clear);
    actions()->addWidget(save);
    connect(cancel, &QPushButton::clicked, this, &ModalCard::reject);
    // Clear Key does not close the card itself; the card stays open until the caller's clearing
    // has finished.
    connect(clear, &QPushButton::clicked, this, &SettingsDialog::clearThenClose);
    connect(save, &QPushButton::clicked, this, &ModalCard::accept);
    // Enter in the key field saves, as pressing Save does.
    connect(key_, &QLineEdit::returnPressed, this, &ModalCard::accept);
}

// The order inside closeAsCleared matters. cleared_ must be true before accept runs, because
// accept emits finished, and the options handler and answer() both read cleared_. A second click
// starts another task, but its close is skipped once isFinished reports true.
void SettingsDialog::clearThenClose() {
    QPointer<SettingsDialog> self(this);
    auto closeAsCleared = [self] {
        if (self) {
            self->cleared_ = true;
            self->accept();
        }
    };
    // runDetached lets the coroutine outlive this call, so the click handler returns at once.
    async::runDetached(clearAndClose(self, clearKey_, closeAsCleared));
}

// The options are the user's at once when Save is pressed; Cancel and Clear
// Key leave them as they were.
void SettingsDialog::addOptions() {
    auto* heading = new QLabel(QStringLiteral("Options"));
    heading->setObjectName(QStringLiteral("optionsHeading"));
    heading->setFont(theme::textFont(16, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurface.name()));
    content()->addSpacing(8);
    content()->addWidget(heading);
    // The options are read once at construction, and each box starts from the stored value.
    const UserOptions options = UserOptions::load();
    auto addBox = [this](const char* name, const QString& text, bool checked) {
        auto* box = new QCheckBox(text);
        box->setObjectName(QLatin1String(name));
        box->setChecked(checked);
        box->setStyleSheet(QStringLiteral("color: %1;").arg(theme::onSurface.name()));
        content()->addWidget(box);
        return box;
    };
    copyCaptures_ = addBox("copyCapturesBox", QStringLiteral("Copy every capture to the clipboard"),
                           options.copyCaptures);
    copySaves_ = addBox("copySavesBox", QStringLiteral("Copy every saved picture to the clipboard"),
                        options.copySaves);
    allowScripts_ =
        addBox("allowScriptGenerationBox",
               QStringLiteral("Allow scripts to generate pictures (charged to your key)"),
               options.allowScriptGeneration);
    // The handler runs on every close. It writes only after an accept that was not a clear, and it
    // stores the three boxes as they are at that moment.
    connect(this, &ModalCard::finished, this, [this](int result) {
        if (result != QDialog::Accepted || cleared_) {
            return;
        }
        UserOptions chosen;
        chosen.copyCaptures = copyCaptures_->isChecked();
        chosen.copySaves = copySaves_->isChecked();
        chosen.allowScriptGeneration = allowScripts_->isChecked();
        chosen.store();
    });
}

// Cancel or Escape give a default SettingsAnswer. A clear carries an empty key, and Save carries
// the field's text exactly as typed.
SettingsAnswer SettingsDialog::answer() const {
    if (result() != QDialog::Accepted) {
        return {};
    }
    if (cleared_) {
        return {SettingsAnswer::Action::cleared, QString()};
    }
    return {SettingsAnswer::Action::save, key_->text()};
}
