#include "plugins/file_selector_plugin.h"

#include <QFileDialog>
#include <QVariantMap>

namespace fileselector {
namespace {

QFileDialog* makeDialog(QWidget* window, bool save, const QVariantMap& arguments) {
    auto* dialog = new QFileDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QString title = arguments.value(QStringLiteral("title")).toString();
    if (!title.isEmpty()) {
        dialog->setWindowTitle(title);
    }
    const QStringList extensions = arguments.value(QStringLiteral("extensions")).toStringList();
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    if (!patterns.isEmpty()) {
        dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(
            extensions.join(QLatin1Char('/')).toUpper(), patterns.join(QLatin1Char(' '))));
    }
    const QString suggestedName = arguments.value(QStringLiteral("suggestedName")).toString();
    if (save && !suggestedName.isEmpty()) {
        dialog->selectFile(suggestedName);
    }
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
            QFileDialog* dialog = makeDialog(window.data(), save, call.arguments.toMap());
            // The reply rides with the dialog: if the dialog is destroyed
            // unanswered, the dropped reply still answers the caller.
            QObject::connect(dialog, &QDialog::finished, dialog, [dialog, reply](int result) {
                const QStringList chosen = dialog->selectedFiles();
                if (result == QDialog::Accepted && !chosen.isEmpty()) {
                    reply.success(chosen.first());
                } else {
                    reply.success(QVariant());
                }
            });
            // The keyboard goes back to the window, to where it was.
            if (QWidget* parent = window.data()) {
                QObject::connect(dialog, &QDialog::finished, parent,
                                 [parent] { parent->activateWindow(); });
            }
            dialog->open();
        });
}
} // namespace fileselector
