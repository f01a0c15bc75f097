#pragma once

#include "ScriptedPlatform.h"
#include "ui/MDIFrame.h"

#include <optional>

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

class TEditForm;

namespace ordelo::test {

bool writeBytes(const QString &path, const QByteArray &bytes);
// The same at a path of the system's bytes, which need not be UTF-8.
bool writeBytesAt(const QByteArray &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);

// An answer that acknowledges the error box.
Answer errorAnswer();

// Runs the deletions that closed windows asked for, as the main loop would.
void flushDeletes();

// How a desk starts; the default is a shown frame whose dialogs the script answers.
struct DeskSetup {
    bool shown = true;        // the frame is shown at once
    QSize size{};             // the frame's size before it is shown (empty: its own)
    bool realDialogs = false; // the platform's own dialogs come up; the script stays idle
    bool programEnd = false;  // the frame ends the program its own way: the main loop stops
    bool journals = false;    // changed documents keep journals, in the test's state folder
};

// The process's own state folder, set as XDG_STATE_HOME by the first desk with journals (and by
// this call), so no test ever reads or writes the user's; its journals go with the process.
QString testStateFolder();
// The journal folder inside it.
QString testJournalFolder();

// A frame with a scripted platform, counting the ends of the program it is asked for.  When it
// goes it fails the test for every scripted answer left unused, unless the script expects that.
struct Desk {
    ScriptedPlatform script;
    TFrameForm frame;
    int ends = 0;

    explicit Desk(DeskSetup setup = {});
    ~Desk();
    Desk(const Desk &) = delete;
    Desk &operator=(const Desk &) = delete;

    // A new document window holding text, unchanged.
    TEditForm &open(const QString &text);
};

// A desk with a folder for files.
struct FileDesk : Desk {
    QTemporaryDir folder;

    explicit FileDesk(DeskSetup setup = {});

    // Opens path through the frame's Open; after answers a question the opening asks.
    TEditForm *openDocument(const QString &path, std::optional<Answer> after = std::nullopt);

    // Writes bytes to name in the folder; the file's path, or nothing if it could not be written.
    QString makeFile(const QString &name, const QByteArray &bytes);
};

} // namespace ordelo::test
