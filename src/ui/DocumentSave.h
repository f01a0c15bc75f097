#pragma once

#include "core/safe_save.h"
#include "core/text/text_buffer.h"

#include <QByteArray>
#include <QString>

namespace ordelo {

// Writes a snapshot as Save does (a UTF-8 file's byte-order mark, then the text with CR LF
// breaks) so that neither a failure nor a kill at any instant loses the old text (see
// core::saveFile).  Throws with saveFailureText's message.
void saveDocumentFile(const QByteArray &path, const core::TextSnapshot &text);
// The same for a path by its readable name (see pathBytes).
void saveDocumentFile(const QString &path, const core::TextSnapshot &text);

// What the error box says of a failed save of path (as people read it): "Cannot create file
// PATH: reason" when it could not start, "Cannot write file PATH: reason" when writing failed,
// with where the old text is kept when only the recovery copy holds it.
QString saveFailureText(const QString &path, const core::SaveFailure &failure);

// For tests: makes writes fail once this many bytes have been written (negative: never).
void setWriteFailureAfter(qint64 bytes);

} // namespace ordelo
