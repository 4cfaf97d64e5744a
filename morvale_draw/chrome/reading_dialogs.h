#pragma once

#include "chrome/dialogs.h"
#include "editor/editor_ui.h"

#include <QCheckBox>
#include <vector>

// The reading's settings: which installed languages text is read in, and
// which secret rules Find secrets uses. Cancel and Save.
class ReadingSettingsDialog : public ModalCard {
    Q_OBJECT
public:
    ReadingSettingsDialog(const QStringList& installed, const std::vector<ReadingRuleEntry>& rules,
                          const ReadingSettingsChoice& current, QWidget* parent);

    // The boxes as they are now; what Save hands back.
    ReadingSettingsChoice choice() const;
    bool saved() const { return saved_; }

private:
    std::vector<std::pair<QString, QCheckBox*>> languages_;
    std::vector<std::pair<QString, QCheckBox*>> rules_;
    bool saved_ = false;
};
