#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of an outside program: started directly (no shell) with its
// arguments as a list, found on PATH, with the editor's environment less what
// belongs to the image service (childEnvironment).
struct ProgramRun {
    QString program;
    // The Debian package that provides it, named when it is missing; empty
    // where there is no such package (the macOS tools).
    QString package;
    QStringList arguments;
    // Standard input read from this file instead of nothing, and standard
    // output written into this (existing) file instead of being collected.
    QString inputFile;
    QString outputFile;
};

struct ProgramResult {
    // False when the owner went away first; the child was killed then and
    // nothing else here means anything.
    bool ended = false;
    int exitCode = -1;
    bool crashed = false;
    QByteArray output;
    QByteArray errorOutput;

    bool succeeded() const { return ended && !crashed && exitCode == 0; }
    // The program's own complaint (its first line of error output), or its
    // exit status, for a message after "... failed: ".
    QString failureText(const QString& program) const;
};

// The environment every outside program is started with: the editor's own
// without the image service's settings (OPENAI_API_KEY, OPENAI_BASE_URL and
// the rest of OPENAI_*), which no clipboard or capture tool needs and which a
// tool that outlives the editor (xclip serving the clipboard) would keep.
QProcessEnvironment childEnvironment();

// The program's full path on PATH; throws EditorError when it is missing.
QString requireProgram(const ProgramRun& run);

// Runs `run` as a child of `owner`: destroying the owner kills it and ends
// the wait. Throws EditorError when the program is not installed or cannot be
// started ("maim is not installed (apt install maim)").
QCoro::Task<ProgramResult> runProgram(ProgramRun run, QPointer<QObject> owner);
