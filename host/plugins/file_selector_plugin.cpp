/*
 * Answers "openFile" and "saveFile" on the file selector channel with a Qt file dialog. The
 * handler builds the dialog through makeDialog, which turns the call's arguments into title,
 * filters, preselected filter and suggested name. It then runs nameFilters again, so the finished
 * callback can map the chosen filter back to an index. The dialog opens without blocking, and the
 * reply comes later from its finished signal.
 */
#include "plugins/file_selector_plugin.h"

#include <QFileDialog>
#include <QVariantList>
#include <algorithm>
#include <QVariantMap>

namespace fileselector {
namespace {

// With label "Images" and {"png","jpg"} this gives "Images (*.png *.jpg)"; with an empty label the
// extensions are joined and upper-cased instead: "PNG/JPG (*.png *.jpg)".
QString nameFilter(const QString& label, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    return QStringLiteral("%1 (%2)").arg(
        label.isEmpty() ? extensions.join(QLatin1Char('/')).toUpper() : label,
        patterns.join(QLatin1Char(' ')));
}

// The dialog's file types: those of "fileTypes", else one of "extensions".
QStringList nameFilters(const QVariantMap& arguments) {
    QStringList filters;
    const QVariantList types = arguments.value(QStringLiteral("fileTypes")).toList();
    for (const QVariant& type : types) {
        const QVariantMap fields = type.toMap();
        const QStringList extensions =
            fields.value(QStringLiteral("extensions")).toStringList();
        // A type without extensions is skipped, so filter indexes count only kept types;
        // "selectedFileType" and the answered "fileType" refer to this list, not to positions in
        // "fileTypes".
        if (!extensions.isEmpty()) {
            filters << nameFilter(fields.value(QStringLiteral("label")).toString(), extensions);
        }
    }
    // The top-level "extensions" is used only when no file type produced a filter.
    if (filters.isEmpty()) {
        const QStringList extensions =
            arguments.value(QStringLiteral("extensions")).toStringList();
        if (!extensions.isEmpty()) {
            filters << nameFilter(QString(), extensions);
        }
    }
    return filters;
}

QFileDialog* makeDialog(QWidget* window, bool save, const QVariantMap& arguments) {
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QString title = arguments.value(QStringLiteral("title")).toString();
    if (!title.isEmpty()) {
        dialog->setWindowTitle(title);
    }
    const QStringList filters = nameFilters(arguments);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        const int selected = arguments.value(QStringLiteral("selectedFileType")).toInt();
        // A missing "selectedFileType" reads as 0, the first filter; an out-of-range index leaves
        // Qt's own choice.
        if (selected >= 0 && selected < filters.size()) {
            dialog->selectNameFilter(filters.at(selected));
        }
    }
    const QString suggestedName = arguments.value(QStringLiteral("suggestedName")).toString();
    if (save && !suggestedName.isEmpty()) {
        dialog->selectFile(suggestedName);
    }
    // With no live window the dialog blocks the whole application instead.
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog;
}

} // namespace

void registerWith(const PluginRegistrar& registrar) {
    registrar.messenger->setHandler(
        channel, [window = registrar.window](const MethodCall& call, const Reply& reply) {
            const bool open = call.method == QLatin1String("openFile");
            const bool save = call.method == QLatin1String("saveFile");
            if (!open && !save) {
                reply.notImplemented();
                return;
            }
            const QVariantMap arguments = call.arguments.toMap();
            QFileDialog* dialog = makeDialog(window.data(), save, arguments);
            // With file types the answer names the one chosen too.
            const bool withTypes =
                save && !arguments.value(QStringLiteral("fileTypes")).toList().isEmpty();
            // Built from the same arguments as the dialog's filters, so indexOf can find the
            // chosen one.
            const QStringList filters = nameFilters(arguments);
            // The reply rides with the dialog: if the dialog is destroyed
            // unanswered, the dropped reply still answers the caller.
            QObject::connect(dialog, &QDialog::finished, dialog,
                             [dialog, reply, withTypes, filters](int result) {
                                 const QStringList chosen = dialog->selectedFiles();
                                 // Cancelling, or accepting with no file, answers null.
                                 if (result != QDialog::Accepted || chosen.isEmpty()) {
                                     reply.success(QVariant());
                                 } else if (withTypes) {
                                     // A filter not in the list gives -1, which is clamped to 0.
                                     const int type = std::max<int>(
                                         0, filters.indexOf(dialog->selectedNameFilter()));
                                     reply.success(QVariantMap{
                                         {QStringLiteral("path"), chosen.first()},
                                         {QStringLiteral("fileType"), type}});
                                 } else {
                                     reply.success(chosen.first());
                                 }
                             });
            // The keyboard goes back to the window, to where it was.
            if (QWidget* parent = window.data()) {
                QObject::connect(dialog, &QDialog::finished, parent,
                                 [parent] { parent->activateWindow(); });
            }
            // open() returns at once; the reply is sent later from finished.
            dialog->open();
        });
}
} // namespace fileselector
