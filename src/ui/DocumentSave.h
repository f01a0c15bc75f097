#pragma once

#include "core/text/text_buffer.h"

#include <QString>

namespace ordelo {

// Writes a snapshot as Save does (a UTF-8 file's byte-order mark, then the text with CR LF
// breaks) so that neither a failure nor a kill at any instant loses the old text (see
// core::saveFile).  Throws "Cannot create file PATH" or "Cannot write file PATH: reason".
void saveDocumentFile(const QString &path, const core::TextSnapshot &text);

// For tests: makes writes fail once this many bytes have been written (negative: never).
void setWriteFailureAfter(qint64 bytes);

} // namespace ordelo
