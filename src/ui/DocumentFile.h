#pragma once

#include "core/text_format.h"

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace ordelo {

// The largest file a document window opens; the editor cannot hold more.
qint64 maxDocumentBytes();
void setMaxDocumentBytes(qint64 bytes);

// Reads a whole file as bytes; throws "Cannot open file PATH" when it cannot be read.
QByteArray readDocumentFile(const QString &path);

// The editor's characters for a file's bytes, NUL bytes dropped, and the kind they are held as:
// UTF-8 text decoded (a leading byte-order mark left out), anything else one character per byte.
QString decodeDocument(const QByteArray &bytes, core::TextKind &kind);

// The document's whole text with CR LF line breaks.
QString documentText(const QTextDocument &document);

} // namespace ordelo
