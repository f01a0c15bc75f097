#pragma once

#include "core/journal/journal.h"
#include "core/text/document.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

namespace ordelo {

// Whether document windows keep journals of their unsaved edits: off until the program turns it
// on, so that a library user (a benchmark, a test without a desk) never writes into the user's
// state folder.
void setJournalsEnabled(bool enabled);
bool journalsEnabled();

// The journal of one document window's unsaved edits (see core/journal/journal.h): made at the
// document's first change, fed every change after it, removed when the text is saved or the
// user lets it go.  Until then a program that dies leaves it for the next start.
class DocumentJournal final {
public:
    explicit DocumentJournal(core::Document &document);
    // A journal still held is synced and stays, for the next start.
    ~DocumentJournal();
    DocumentJournal(const DocumentJournal &) = delete;
    DocumentJournal &operator=(const DocumentJournal &) = delete;

    // The text was read from the file at path (the system's bytes): the journal's base.
    void readFrom(const QByteArray &path);
    // The text was saved to path: the journal goes, and the saved file is the next one's base.
    void savedTo(const QByteArray &path);
    // The caption a journal records when it starts.
    void setCaption(const QString &caption);
    // The user let the changes go (No at the close question); any later change takes it back.
    void letGo();
    // The window is closing: a journal of changes the user let go goes with it.
    void closing();
    // The program ends: journals the user let go are removed, the others synced for next time.
    void programEnds();
    // A text rebuilt from a journal now fills the document: a journal over base, whose text has
    // baseSize bytes, starts at once with the whole text as its one edit.
    void recovered(core::journal::Base base, std::uint64_t baseSize);

    // Waits until every change so far is synced; false without a working journal.
    bool flush();
    // The journal's file, once it exists.
    std::string path() const;
    bool active() const { return m_journal != nullptr; }

private:
    void changed(const core::TextChange &change);
    void modifiedChanged(bool modified);
    void start();
    void append(const core::TextChange &change);
    void discard();
    // The current text as the base of the next journal.
    void baseIsCurrentText();

    core::Document &m_document;
    int m_changeId = 0;
    int m_modifiedId = 0;
    // What the next journal starts from, and the kind of that text.
    core::journal::Base m_base;
    core::TextKind m_baseKind = core::TextKind::EightBit;
    std::unique_ptr<core::journal::Journal> m_journal;
    // The kind the journal last recorded.
    core::TextKind m_kind = core::TextKind::EightBit;
    std::string m_caption;
    // The file the text belongs to (the system's bytes), empty for none.
    std::string m_path;
    bool m_letGo = false;
};

} // namespace ordelo
