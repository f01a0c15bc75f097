#pragma once

#include "core/text/text_buffer.h"
#include "core/text_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace ordelo {

// For tests: files larger than this many bytes are refused as too large (negative: only what
// memory allows is).
qint64 maxDocumentBytes();
void setMaxDocumentBytes(qint64 bytes);

// Reads a whole file into a document's text; throws "Cannot open file PATH" when it cannot be
// read, "File PATH is too large to open" when memory would not hold it (PATH as people read it).
// droppedNul, when given, gets the number of NUL bytes left out of the text.
core::TextBuffer readDocumentFile(const QByteArray &path, std::uint64_t *droppedNul = nullptr);
// The same for a path by its readable name (see pathBytes).
core::TextBuffer readDocumentFile(const QString &path, std::uint64_t *droppedNul = nullptr);

// The editor's characters for bytes of the kind (8-bit: one per byte; the others, UTF-16
// documents too, hold UTF-8: decoded).
QString decodeText(std::string_view bytes, core::TextKind kind);

// The bytes of the kind for the editor's characters, line breaks as they are; nothing when an
// 8-bit document has no byte for one of them.
std::optional<std::string> encodeText(const QString &text, core::TextKind kind);

// A snapshot's whole text, every line break CR LF.
QString documentText(const core::TextSnapshot &text);

} // namespace ordelo
