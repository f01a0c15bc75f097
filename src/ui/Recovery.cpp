#include "ui/Recovery.h"

#include "core/journal/journal.h"
#include "core/text/text_buffer.h"
#include "ui/DocumentJournal.h"
#include "ui/FilePath.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/Platform.h"
#include "ui/Texts.h"

#include <cerrno>
#include <string>
#include <vector>

#include <QStringList>

namespace ordelo {

namespace {

namespace journal = core::journal;

// Rebuilds the text as 8-bit bytes, which take any byte: the kind is only known at the end (an
// 8-bit text may have become UTF-8 part way).
class BufferSink final : public journal::ReplaySink {
public:
    void base(std::string &&bytes) override
    {
        baseSize = bytes.size();
        m_buffer = core::TextBuffer::copyOf(bytes, core::TextKind::EightBit);
    }
    void edit(std::uint64_t offset, std::uint64_t removed, std::string_view inserted) override
    {
        m_buffer.replace(offset, removed, inserted);
    }
    // The text as kind, without the history the replay made.
    core::TextBuffer take(core::TextKind kind) const
    {
        const std::string bytes = m_buffer.text().bytes();
        const bool fits = kind == core::TextKind::EightBit || core::isValidUtf8(bytes);
        return core::TextBuffer::copyOf(bytes, fits ? kind : core::TextKind::EightBit);
    }

    std::uint64_t baseSize = 0;

private:
    core::TextBuffer m_buffer;
};

QString pathText(const std::string &path)
{
    return readablePath(QByteArray::fromStdString(path));
}

// One line of the question for a journal.
QString lineOf(const journal::Orphan &orphan)
{
    if (orphan.error != 0) {
        return pathText(orphan.path);
    }
    QString caption = QString::fromStdString(orphan.header.caption);
    if (orphan.header.file.path.empty()) {
        return caption;
    }
    return QStringLiteral("%1 (%2)").arg(caption, pathText(orphan.header.file.path));
}

// Opens one journal's text in a window; what the user should know goes to notes.
void recoverOne(TFrameForm &frame, const journal::Orphan &orphan, QStringList &notes)
{
    journal::ClaimedJournal claimed(orphan.path);
    if (claimed.error() == EWOULDBLOCK) {
        return; // another instance took it meanwhile
    }
    BufferSink sink;
    const journal::ReplayResult result = claimed.replay(sink, journal::loadTextFileBase);
    if (result.error != 0) {
        notes << journalUnreadableText(pathText(orphan.path));
        return;
    }
    const journal::Header &header = result.header;
    // The window's own journal starts over the same file, or over nothing with the text whole.
    const bool onFile = header.base == journal::BaseKind::File && !result.baseChanged;
    journal::Base base = onFile ? journal::fileBase(header.file) : journal::untitledBase();
    if (!result.baseChanged) {
        base.file.path = header.file.path;
    }
    const QByteArray path = QByteArray::fromStdString(base.file.path);
    TEditForm *document = frame.createDocument();
    document->restore(sink.take(header.kind), path, std::move(base), onFile ? sink.baseSize : 0);
    if (header.base == journal::BaseKind::File && result.baseChanged) {
        notes << baseChangedText(pathText(header.file.path));
    }
    if (result.damaged) {
        notes << journalDamagedText(QString::fromStdString(header.caption));
    }
    // The old journal goes only once the window's own holds the text.
    if (document->journal().flush()) {
        claimed.remove();
    }
}

void discardAll(const std::vector<journal::Orphan> &orphans)
{
    for (const journal::Orphan &orphan : orphans) {
        if (orphan.error == 0) {
            journal::ClaimedJournal(orphan.path).remove();
        }
    }
}

} // namespace

void offerRecovery(TFrameForm &frame)
{
    const std::vector<journal::Orphan> orphans = journal::findOrphans();
    if (orphans.empty()) {
        return;
    }
    QStringList lines;
    for (const journal::Orphan &orphan : orphans) {
        lines << lineOf(orphan);
    }
    // Titled as the close question is: both ask what becomes of unsaved changes.
    const QString title = QStringLiteral("Confirm");
    const ConfirmAnswer answer =
        platform().confirm(nullptr, title, recoverQuestionText(lines.join(QLatin1Char('\n'))));
    QStringList notes;
    if (answer == ConfirmAnswer::Yes) {
        for (const journal::Orphan &orphan : orphans) {
            if (orphan.error != 0) {
                notes << journalUnreadableText(pathText(orphan.path));
            } else {
                recoverOne(frame, orphan, notes);
            }
        }
    } else if (answer == ConfirmAnswer::No) {
        if (platform().confirm(nullptr, title, discardQuestionText()) == ConfirmAnswer::Yes) {
            discardAll(orphans);
        }
        for (const journal::Orphan &orphan : orphans) {
            if (orphan.error != 0) {
                notes << journalUnreadableText(pathText(orphan.path));
            }
        }
    }
    if (!notes.isEmpty()) {
        platform().showMessage(nullptr, QString::fromLatin1(kAppTitle),
                               notes.join(QLatin1Char('\n')));
    }
}

} // namespace ordelo
