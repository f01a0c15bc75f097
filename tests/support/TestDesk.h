#pragma once

#include "ScriptedPlatform.h"
#include "ui/MDIFrame.h"

#include <optional>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TEditForm;

namespace ordelo::test {

bool writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);

// An answer that acknowledges the error box.
Answer errorAnswer();

// Runs the deletions that closed windows asked for, as the main loop would.
void flushDeletes();

// A shown frame with a scripted platform; the end of the program does nothing here.
struct Desk {
    ScriptedPlatform script;
    TFrameForm frame;

    Desk();

    // A new document window holding text, unchanged.
    TEditForm &open(const QString &text);
};

// A desk with a folder for files, counting the ends of the program it is asked for.  When it
// goes it puts back the document size limit it started with, with writes failing nowhere.
struct FileDesk : Desk {
    QTemporaryDir folder;
    int ends = 0;

    FileDesk();
    ~FileDesk();

    // Opens path through the frame's Open; after answers a question the opening asks.
    TEditForm *openDocument(const QString &path, std::optional<Answer> after = std::nullopt);

    // Writes bytes to name in the folder; the file's path, or nothing if it could not be written.
    QString makeFile(const QString &name, const QByteArray &bytes);

private:
    qint64 m_maxBytes;
};

} // namespace ordelo::test
