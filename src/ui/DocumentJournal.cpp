#include "ui/DocumentJournal.h"

#include <sys/stat.h>

namespace ordelo {

namespace {

namespace journal = core::journal;

// Inserts from this size on are not copied: the journal holds the snapshot their runs live in
// (bytes in a text never move) until its thread has written them.
constexpr std::uint64_t kShareFrom = std::uint64_t(64) << 10;

bool g_enabled = false;

// The base of a text that exists only in the window (nothing for an empty one), with the path of
// the file it belongs to, if any.
journal::Base textBase(const core::TextSnapshot &text, const std::string &path)
{
    journal::Base base = text.empty() ? journal::untitledBase() : journal::generatedBase(text);
    base.file.path = path;
    return base;
}

} // namespace

void setJournalsEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool journalsEnabled()
{
    return g_enabled;
}

DocumentJournal::DocumentJournal(core::Document &document)
    : m_document(document), m_baseKind(document.kind())
{
    m_changeId = m_document.onChange([this](const core::TextChange &change) { changed(change); });
    m_modifiedId = m_document.onModified([this](bool modified) { modifiedChanged(modified); });
    baseIsCurrentText();
}

DocumentJournal::~DocumentJournal()
{
    m_document.unsubscribe(m_changeId);
    m_document.unsubscribe(m_modifiedId);
}

void DocumentJournal::readFrom(const QByteArray &path)
{
    discard();
    struct stat status {};
    const core::TextSnapshot text = m_document.snapshot();
    m_baseKind = text.kind();
    // The status is taken after the read; the checksum of the text as read is what proves the
    // file the same, so a change in between only makes recovery refuse to patch it.
    m_path = path.toStdString();
    if (::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode)) {
        m_base = journal::fileBase(journal::identityOf(m_path, status, 0), text);
    } else {
        m_base = textBase(text, m_path);
    }
}

void DocumentJournal::savedTo(const QByteArray &path)
{
    discard();
    const core::TextSnapshot text = m_document.snapshot();
    // A save writes every line break as CR LF: read again, a text with lone breaks would not be
    // the one the edits were made in, so such a text is its own base.
    if (text.textSize() == text.size()) {
        readFrom(path);
    } else {
        m_path = path.toStdString();
        baseIsCurrentText();
    }
}

void DocumentJournal::setCaption(const QString &caption)
{
    m_caption = caption.toStdString();
}

void DocumentJournal::letGo()
{
    m_letGo = true;
}

void DocumentJournal::closing()
{
    if (m_letGo || !m_document.modified()) {
        discard();
    }
}

void DocumentJournal::programEnds()
{
    if (m_letGo || !m_document.modified()) {
        discard();
    } else if (m_journal) {
        m_journal->flush();
    }
}

void DocumentJournal::recovered(journal::Base base, std::uint64_t baseSize)
{
    discard();
    m_path = base.file.path;
    m_base = std::move(base);
    m_baseKind = m_document.kind();
    start();
    if (m_journal) {
        append(core::TextChange{0, baseSize, m_document.text().size()});
    }
}

bool DocumentJournal::flush()
{
    return m_journal && m_journal->flush();
}

std::string DocumentJournal::path() const
{
    return m_journal ? m_journal->path() : std::string();
}

void DocumentJournal::changed(const core::TextChange &change)
{
    m_letGo = false;
    if (m_journal) {
        append(change);
    } else if (m_document.modified()) {
        start();
        if (m_journal) {
            append(change);
        }
    } else {
        // The program put in a text of its own (a read, a run's result): the next journal's base.
        baseIsCurrentText();
    }
}

void DocumentJournal::modifiedChanged(bool modified)
{
    if (modified && !m_journal) {
        start();
    } else if (!modified) {
        discard();
        baseIsCurrentText();
    }
}

void DocumentJournal::start()
{
    if (!g_enabled) {
        return;
    }
    m_kind = m_baseKind;
    m_journal = std::make_unique<journal::Journal>(m_base, m_kind, m_caption);
}

void DocumentJournal::append(const core::TextChange &change)
{
    const core::TextSnapshot &text = m_document.text();
    if (text.kind() != m_kind) {
        m_kind = text.kind();
        m_journal->setKind(m_kind);
    }
    if (change.inserted < kShareFrom) {
        m_journal->append(change.offset, change.removed,
                          change.inserted == 0 ? std::string()
                                               : text.bytes(change.offset, change.inserted));
        return;
    }
    // One record a run, each put after the one before; the first takes the removed bytes.
    const auto owner = std::make_shared<const core::TextSnapshot>(text);
    std::uint64_t at = change.offset;
    std::uint64_t removed = change.removed;
    owner->forEachRun(change.offset, change.inserted, [&](std::string_view run) {
        m_journal->append(at, removed, journal::SharedBytes{owner, run});
        at += run.size();
        removed = 0;
    });
}

void DocumentJournal::discard()
{
    if (m_journal) {
        m_journal->discard();
        m_journal.reset();
    }
    m_letGo = false;
}

void DocumentJournal::baseIsCurrentText()
{
    const core::TextSnapshot text = m_document.snapshot();
    m_baseKind = text.kind();
    m_base = textBase(text, m_path);
}

} // namespace ordelo
