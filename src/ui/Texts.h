#pragma once

#include <cstdint>
#include <string_view>

#include <QFont>
#include <QString>
#include <QStringList>

namespace ordelo {

// The caption of the program's message boxes and its task-bar entry.
inline constexpr const char *kAppTitle = "Ordelo";

// FileName and caption of a document that has no file.
inline QString untitledName()
{
    return QStringLiteral("Untitled");
}

// The About box's text.
inline QString aboutText()
{
    return QStringLiteral("Ordelo version .02\n\nA plain-text editor that writes abbreviated "
                          "copies of its documents.");
}

// The font both windows are designed in.
inline QFont designFont()
{
    return QFont(QStringLiteral("MS Sans Serif"), 8);
}

// The run state shown in the status bar when nothing is running.
inline QString readyText()
{
    return QStringLiteral("Ready");
}

// What Print and Printer setup report when the system has no printer.
inline QString noPrinterText()
{
    return QStringLiteral("There is no default printer currently selected");
}

// What the error box says when a file cannot be made: a save's new file, a print's output file.
inline QString cannotCreateText(const QString &path)
{
    return QStringLiteral("Cannot create file %1").arg(path);
}

// What the error box says after a file whose zero bytes were left out of its text was opened.
// One arg() call, so that a "%2" in the path stays as it is.
inline QString droppedZeroBytesText(const QString &path, std::uint64_t count)
{
    return QStringLiteral("File %1 holds %2 zero bytes, which are not shown; saving it writes the "
                          "file without them.")
        .arg(path, QString::number(count));
}

// Why an 8-bit document refused a character, said once in each window.
inline QString noByteForCharacterText(const QString &character)
{
    return QStringLiteral("This document is saved as 8-bit text, in which %1 has no byte.")
        .arg(character);
}

// What the error box says when a request would take more memory than the system can give.
inline QString noMemoryToInsertText()
{
    return QStringLiteral("Not enough memory to insert the text");
}
inline QString noMemoryToCopyText()
{
    return QStringLiteral("Not enough memory to copy the text");
}
inline QString noMemoryForCypherText()
{
    return QStringLiteral("Not enough memory for the abbreviated copy of this document");
}

// The question at start when a program that ended without asking left unsaved changes; list
// holds one line for each document.
inline QString recoverQuestionText(const QString &list)
{
    return QStringLiteral("Ordelo ended last time with changes that were not saved:\n\n%1\n"
                          "Recover them? Yes opens each as a changed document; No discards them.")
        .arg(list);
}
// Asked before the changes are discarded.
inline QString discardQuestionText()
{
    return QStringLiteral("Discard the unsaved changes for good? They cannot be brought back.");
}
// Told after recovery, one line each.
inline QString baseChangedText(const QString &path)
{
    return QStringLiteral("File %1 changed since its changes were made; they open in an Untitled "
                          "window, over none of its text.")
        .arg(path);
}
inline QString journalDamagedText(const QString &caption)
{
    return QStringLiteral("The record of the changes to %1 was damaged; they are recovered up to "
                          "the last whole one.")
        .arg(caption);
}
inline QString journalUnreadableText(const QString &path)
{
    return QStringLiteral("The unsaved changes in %1 cannot be read; the file is kept.").arg(path);
}

// The filters of the open and save dialogs, as "description|pattern".
inline const QStringList &fileFilters()
{
    static const QStringList filters{QStringLiteral("Plain text files (*.txt)|*.txt"),
                                     QStringLiteral("All files|*.*")};
    return filters;
}

// The string's characters as the toolkit-free code reads them, without a copy.
inline std::u16string_view utf16View(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()),
            static_cast<std::size_t>(text.size())};
}

} // namespace ordelo
