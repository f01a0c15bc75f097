#pragma once

#include <QString>

class QColor;
class QFont;
class QPrinter;

namespace ordelo {

namespace core {
class TextSnapshot;
} // namespace core

// The program's one printer selection, shared by every document window; made on first use.
QPrinter &printer();

// Lets the printer selection go, at the end of the program.
void releasePrinter();

// Throws the error Print and Printer setup report when the system has no printer at all.
void requirePrinter();

// Prints the whole text in font and colour as one job titled after fileName, laid out as the
// screen lays it out, a line or a piece of a long line at a time, from a snapshot: no copy of
// the text, and edits made meanwhile never reach the job.
void printSnapshot(QPrinter &printer, core::TextSnapshot text, const QFont &font,
                   const QColor &color, const QString &fileName);

} // namespace ordelo
