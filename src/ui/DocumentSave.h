#pragma once

#include "core/safe_save.h"
#include "core/text_format.h"

#include <string>
#include <string_view>

#include <QString>
#include <QTextCursor>

class QTextDocument;

namespace ordelo {

// The bytes of a save, handed out a piece at a time so that no copy of the whole text is needed.
using core::ByteSource;

// Puts the file bytes of a stretch of the editor's characters into out, replacing what it held;
// returns the index of the first character that has no byte, or std::u16string_view::npos.
using TextEncoder = std::size_t (*)(std::u16string_view text, std::string &out);

// One byte per character, as the file format reads them.
std::size_t encodeEightBit(std::u16string_view text, std::string &out);

// UTF-8, for documents read from UTF-8 files.
std::size_t encodeUtf8Text(std::u16string_view text, std::string &out);

// The document's text as file bytes with CR LF line breaks, read a stretch at a time.  A
// character without a byte throws "Cannot save file PATH: line N ...".
class DocumentBytes final : public ByteSource {
public:
    // The bytes as a document of the kind writes them: its encoding, and a UTF-8 file's
    // byte-order mark first when it had one.
    DocumentBytes(const QTextDocument &document, const QString &path,
                  core::TextKind kind = core::TextKind::EightBit);
    std::string_view next() override;
    void rewind() override;

private:
    [[noreturn]] void fail(int position) const;

    const QTextDocument &m_document;
    QString m_path;
    TextEncoder m_encode;
    std::string_view m_lead; // bytes before the text: the byte-order mark, if any
    bool m_leadGiven = false;
    QTextCursor m_cursor;
    int m_position = 0; // the first character not given yet
    int m_end = 0;      // the end of the text, without the document's final paragraph mark
    std::string m_bytes;
};

// Writes the source's bytes to path so that neither a failure nor a kill at any instant loses the
// old text (see core::saveFile).  Throws "Cannot create file PATH" or "Cannot write file PATH:
// reason".
void writeDocumentFile(const QString &path, ByteSource &source);

// For tests: makes writes fail once this many bytes have been written (negative: never).
void setWriteFailureAfter(qint64 bytes);

} // namespace ordelo
