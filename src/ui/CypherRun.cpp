#include "ui/CypherRun.h"

#include "core/cypher.h"
#include "ui/BusyCursor.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/SpeedButton.h"
#include "ui/StatusBar.h"
#include "ui/Texts.h"

#include <algorithm>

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
    // The run works on a copy, so edits or closing the source cannot reach it.
    QString text = source->text();
    const core::TextKind kind = source->textKind();
    source = nullptr;
    if (text.isEmpty()) {
        return;
    }
    CancelRequested = false;
    frame.SpeedButton4->setVisible(true);

    EventSlice slice(runEventSlice());
    const auto checkpoint = [&](std::size_t position, std::size_t length) {
        if (!slice.due()) {
            return false;
        }
        QCoreApplication::processEvents();
        frame.StatusBar1->setPanelText(2, progressText(position, length));
        slice.restart();
        return CancelRequested;
    };
    auto result = core::cypherize(utf16View(text), FrameSettings{frame}, checkpoint);
    if (!result) {
        frame.StatusBar1->setPanelText(2, QStringLiteral("Halted"));
        frame.SpeedButton4->setVisible(false);
        return;
    }
    frame.StatusBar1->setPanelText(2, readyText());
    // No events run until the result window holds its text, so "Ready" is painted now.
    frame.StatusBar1->panel(2)->repaint();
    const BusyCursor busy;
    // The snapshot's memory, already paged in, takes the result: on a large text fresh memory
    // costs more than the copying, and the editor can reuse what the result held.
    text.resize(static_cast<qsizetype>(result->size()));
    std::copy(result->cbegin(), result->cend(), reinterpret_cast<char16_t *>(text.data()));
    result.reset();
    TEditForm *output = frame.createDocument();
    // Non-letters pass whole, so the result is written the way its source was.
    output->setTextKind(kind);
    output->setText(std::move(text));
    // A result that exists nowhere else must not be closed without a question.
    output->setModified(true);
    frame.SpeedButton4->setVisible(false);
}

} // namespace ordelo
