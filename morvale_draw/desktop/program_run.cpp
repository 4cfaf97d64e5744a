/*
 * Runs outside programs as children of an owner object and turns how they end into a
 * ProgramResult. requireProgram resolves the executable first, and childEnvironment strips the
 * OPENAI_* variables. runProgram wires standard input and output to files or the null device,
 * waits for the program to end, and collects its status and output before deleting the process.
 * failureText then words a failed result for an EditorError message.
 */
#include "desktop/program_run.h"

#include "core/async.h"
#include "core/editor_error.h"

#include <QProcess>
#include <QStandardPaths>

QString ProgramResult::failureText(const QString& program) const {
    // split always yields at least one element, so front() is valid even for empty error output;
    // only the first line is used.
    const QList<QByteArray> lines = errorOutput.trimmed().split('\n');
    const QString complaint = QString::fromLocal8Bit(lines.front()).trimmed();
    if (!complaint.isEmpty()) {
        return program + QStringLiteral(": ") + complaint;
    }
    if (crashed) {
        return program + QStringLiteral(" crashed");
    }
    return program + QStringLiteral(" exited with status ") + QString::number(exitCode);
}

QProcessEnvironment childEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("OPENAI_"))) {
            environment.remove(name);
        }
    }
    return environment;
}

QString requireProgram(const ProgramRun& run) {
    const QString executable = QStandardPaths::findExecutable(run.program);
    if (executable.isEmpty()) {
        // When a package is named, the message gives the apt command, for example "maim is not
        // installed (apt install maim)".
        throw EditorError(run.package.isEmpty()
                              ? run.program + QStringLiteral(" was not found")
                              : run.program + QStringLiteral(" is not installed (apt install ") +
                                    run.package + QLatin1Char(')'));
    }
    return executable;
}

QCoro::Task<ProgramResult> runProgram(ProgramRun run, QPointer<QObject> owner) {
    // The program is resolved before the owner check, so a missing program throws even when the
    // owner is already gone.
    const QString executable = requireProgram(run);
    ProgramResult result;
    if (!owner) {
        co_return result;
    }
    // The process is parented to the owner, so destroying the owner kills and deletes the child;
    // the QPointer then turns null.
    QPointer<QProcess> process = new QProcess(owner.data());
    process->setProcessEnvironment(childEnvironment());
    if (!run.inputFile.isEmpty()) {
        process->setStandardInputFile(run.inputFile);
    } else {
        // Without an input file, the child reads the null device rather than inheriting the
        // editor's standard input.
        process->setStandardInputFile(QProcess::nullDevice());
    }
    if (!run.outputFile.isEmpty()) {
        process->setStandardOutputFile(run.outputFile, QIODevice::Truncate);
    }
    process->start(executable, run.arguments);
    const async::ProcessEnd end = co_await async::processEnded(process.data());
    if (end == async::ProcessEnd::gone || !process) {
        co_return result;
    }
    if (end == async::ProcessEnd::failedToStart) {
        const QString reason = process->errorString();
        // The process is deleted before the throw, so it does not linger under the owner.
        delete process.data();
        throw EditorError(QStringLiteral("could not start ") + run.program + QStringLiteral(": ") +
                          reason);
    }
    result.ended = true;
    result.crashed = process->exitStatus() == QProcess::CrashExit;
    result.exitCode = process->exitCode();
    if (run.outputFile.isEmpty()) {
        // Standard output is collected only when it was not sent to a file.
        result.output = process->readAllStandardOutput();
    }
    result.errorOutput = process->readAllStandardError();
    delete process.data();
    co_return result;
}
