#include "ui/CypherRun.h"

#include "core/cypher.h"
#include "core/text/cypher_snapshot.h"
#include "core/text/memory_rule.h"
#include "ui/BusyCursor.h"
#include "ui/ErrorReport.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/SpeedButton.h"
#include "ui/StatusBar.h"
#include "ui/Texts.h"

#include <new>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>

namespace ordelo {

namespace {

// The settings as the run reads them, so a change made while events run applies at once.
struct FrameSettings {
    const TFrameForm &frame;
    std::int32_t letterLimit() const { return LetterLimit; }
    bool skipAll() const { return frame.SkipAll1->isChecked(); }
    bool keepFirst() const { return frame.Keepfirstvowel1->isChecked(); }
};

// Where the run lets events run and shows its progress; between slices it does nothing, and
// says so, so the run can pass over stretches of text without calling it at each non-letter.
struct RunCheckpoint {
    TFrameForm &frame;
    EventSlice slice;

    bool operator()(std::size_t position, std::size_t length)
    {
        if (!slice.due()) {
            return false;
        }
        QCoreApplication::processEvents();
        frame.StatusBar1->setPanelText(2, progressText(position, length));
        slice.restart();
        return CancelRequested;
    }
    std::size_t quietCalls() const { return slice.quietCalls(); }
    void skipCalls(std::size_t count) { slice.skipCalls(count); }
};
static_assert(core::detail::QuietCheckpoint<RunCheckpoint>,
              "the run would call the checkpoint at every non-letter");

EventSlice::Clock::duration g_runEventSlice = std::chrono::milliseconds(15);

} // namespace

EventSlice::Clock::duration runEventSlice()
{
    return g_runEventSlice;
}

void setRunEventSlice(EventSlice::Clock::duration slice)
{
    g_runEventSlice = slice;
}

QString progressText(std::size_t position, std::size_t length)
{
    return QStringLiteral("Computing .. %1 of %2 characters (Escape to cancel)")
        .arg(static_cast<qulonglong>(position))
        .arg(static_cast<qulonglong>(length));
}

void runCypher(TFrameForm &frame)
{
    TEditForm *source = frame.activeDocument();
    if (!source) {
        return;
    }
    // The run reads a snapshot, so edits or closing the source cannot reach it.
    const ordelo::core::TextSnapshot text = source->document().snapshot();
    source = nullptr;
    if (text.empty()) {
        return;
    }
    // The result takes at most the text's size a pass; refused before anything shows.
    const FrameSettings settings{frame};
    const std::size_t passes = core::cypherPasses(settings.skipAll(), settings.keepFirst()).count;
    if (!core::memoryHolds(text.textSize() * passes)) {
        throw Error(noMemoryForCypherText());
    }
    CancelRequested = false;
    frame.SpeedButton4->setVisible(true);

    RunCheckpoint checkpoint{frame, EventSlice(runEventSlice())};
    std::optional<core::TextBuffer> result;
    try {
        result = core::cypherizeSnapshot(text, settings, checkpoint);
    } catch (const std::bad_alloc &) {
        // A pass added while the run went on needed more than the system could give.
        frame.StatusBar1->setPanelText(2, readyText());
        frame.SpeedButton4->setVisible(false);
        throw Error(noMemoryForCypherText());
    }
    if (!result) {
        frame.StatusBar1->setPanelText(2, QStringLiteral("Halted"));
        frame.SpeedButton4->setVisible(false);
        return;
    }
    frame.StatusBar1->setPanelText(2, readyText());
    // No events run until the result window holds its text, so "Ready" is painted now.
    frame.StatusBar1->panel(2)->repaint();
    const BusyCursor busy;
    TEditForm *output = frame.createDocument();
    // Non-letters pass whole, so the result is written the way its source was.
    output->setBuffer(*std::move(result));
    // A result that exists nowhere else must not be closed without a question.
    output->setModified(true);
    frame.SpeedButton4->setVisible(false);
}

} // namespace ordelo
