#pragma once

#include "files/picture_formats.h"

#include <QCoroTask>
#include <QString>
#include <optional>

class EditorScreenState;

// The document's files beyond plain Open and Save: Save As, which format a
// file is written in, where the save dialogs start and what name they
// propose, which Open is the newest, and whether a picture that never had a
// file has been kept somewhere. EditorScreenState owns one (documentFiles());
// it works on the state only through its public operations.
class DocumentFiles {
public:
    explicit DocumentFiles(EditorScreenState& state) : state_(state) {}
    DocumentFiles(const DocumentFiles&) = delete;
    DocumentFiles& operator=(const DocumentFiles&) = delete;

    // ---- Saving from the window. Each is true when the file was written.
    // Save as Ctrl+S runs it: to the document's file without a question when
    // it is written in the format its name says; otherwise Save As, or, for
    // a picture that never had a file, the first save's dialog.
    QCoro::Task<bool> save();
    // The file selector, then the format from the name's extension (PNG,
    // with ".png" appended, when it names none the editor writes); the path
    // becomes the document's. Its second file type, "PNG, keep marks
    // editable", writes a PNG that keeps the marks (".png" appended to any
    // other name); the dialog starts at the type the document is saved in.
    QCoro::Task<bool> saveAs();
    // The end every save from the window shares: writes, tells "Saved to"
    // or "Save failed: ", remembers the folder, and copies the picture when
    // Settings ask for every save to be copied.
    QCoro::Task<bool> finishSave(QString path, SaveFormat format,
                                 SaveMarks marks = SaveMarks::flattened);

    // Where a save dialog starts and the name it proposes, as one path: the
    // picture's own folder, else the folder used last, else the Pictures
    // folder; the document's name (with ".png" when its own format is not
    // written), or for a picture without a file a dated "Screenshot
    // 2026-12-17 21-40-05.png".
    QString proposedSavePath() const;
    // A file was opened or saved there.
    void rememberFolderOf(const QString& path);

    // The format Save writes the document's file in without asking: the one
    // it was opened from or last written in, while its name says the same.
    std::optional<SaveFormat> quietSaveFormat() const;
    // Set when a file is opened (none when its format is not one the editor
    // writes) and when one is written.
    void setFileFormat(std::optional<SaveFormat> format) { fileFormat_ = format; }
    // Whether the document's file keeps its marks editable: set when such a
    // file is opened or written, cleared when any other is. Save (from the
    // window, or a script saving to the document's own file) writes it so
    // again.
    bool keepsMarks() const { return keepsMarks_; }
    void setKeepsMarks(bool keeps) { keepsMarks_ = keeps; }
    // How a save to `path` holds the marks: editable when it is the
    // document's own file and that keeps them.
    SaveMarks marksFor(const QString& path) const;
    // The Save As dialog's file types: the pictures the editor writes, and
    // the PNG that keeps its marks editable.
    static QString editableTypeLabel() { return QStringLiteral("PNG, keep marks editable"); }

    // ---- Opens: only the newest one may replace the document.
    quint64 startOpen() { return ++openTicket_; }
    bool isNewestOpen(quint64 ticket) const { return ticket == openTicket_; }
    // New Canvas: every Open still reading loses.
    void supersedeOpens() { ++openTicket_; }

    // ---- A picture that never had a file (a capture, a paste, a picture
    // generated into the empty editor) is unsaved work until it is saved,
    // copied or dragged out.
    bool untitledUnsaved() const;
    // The document `serial` (EditorScreenState::documentSerial) was copied
    // or dragged out.
    void keptElsewhere(quint64 serial) { keptDocument_ = serial; }

private:
    EditorScreenState& state_;
    std::optional<SaveFormat> fileFormat_;
    bool keepsMarks_ = false;
    quint64 openTicket_ = 0;
    // The document (EditorScreenState::documentSerial) that was kept
    // elsewhere.
    std::optional<quint64> keptDocument_;
    QString lastFolder_;
};
