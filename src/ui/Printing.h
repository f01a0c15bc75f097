#pragma once

#include <QString>

class QPlainTextEdit;
class QPrinter;

namespace ordelo {

// The program's one printer selection, shared by every document window; made on first use.
QPrinter &printer();

// Lets the printer selection go, at the end of the program.
void releasePrinter();

// Throws the error Print and Printer setup report when the system has no printer at all.
void requirePrinter();

// Prints the editor's whole text in its font and colour as one job titled after fileName.
void printDocument(QPrinter &printer, const QPlainTextEdit &editor, const QString &fileName);

} // namespace ordelo
