#pragma once

#include "MDIFrame.h"
#include "ScriptedPlatform.h"

#include <QByteArray>
#include <QString>

class TEditForm;

namespace ordelo::test {

bool writeBytes(const QString &path, const QByteArray &bytes);
QByteArray readBytes(const QString &path);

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

} // namespace ordelo::test
