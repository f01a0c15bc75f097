/*
 * Drives the frame's cypher run through its menu items and buttons, and checks what the run leaves
 * behind: result windows, status panels, the cancel button and the cancel flag. Each test function
 * and data row gets a fresh Desk from init(). Its ScriptedPlatform answers the prompts that the
 * run and the windows raise, and each answer is queued before the action that asks. EventRounds
 * posts itself a queued call that re-posts each time it runs, so counting those calls tells how
 * many times the run let events run. Actions tied to a round therefore act from inside the run, at
 * that checkpoint. Tests that must reach a round past the first set the run's event slice to zero,
 * so that every checkpoint lets events run.
 */
#include "FillProbe.h"
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "TestHooks.h"
#include "Waits.h"
#include "core/text/document_file.h"
#include "core/text/memory_rule.h"
#include "ui/CypherRun.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/SpeedButton.h"
#include "ui/StatusBar.h"
#include "ui/Texts.h"
#include "ui/view/TextView.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QAction>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using ordelo::ConfirmAnswer;
using ordelo::test::Desk;
using ordelo::test::DeskSetup;
using ordelo::test::Question;
using ordelo::test::ScriptedPlatform;

namespace {

// The run's usual slice, used where only the first checkpoint matters: the first checkpoint lets
// events run whatever the slice is, as eventSlice checks.
constexpr auto kDefaultSlice = std::chrono::milliseconds(15);

// Counts the times a run lets events run and acts at chosen ones: round k is the k-th time
// pending events are processed after start().
class EventRounds final : public QObject {
public:
    // Several actions may share a round and run in the order they were added; rounds start at 1,
    // because step() increments before it looks up the round.
    void at(int round, std::function<void()> action) { m_actions[round].push_back(action); }
    // A later call replaces the earlier observer; each round calls it before that round's actions.
    void everyRound(std::function<void()> observer) { m_observer = std::move(observer); }
    // Nothing counts until the posted call is delivered, that is, until something processes
    // events; in a test that never returns to the loop, only the run's checkpoints do that.
    void start()
    {
        m_active = true;
        post();
    }
    // A posted call that arrives afterwards returns without counting or re-posting, so later event
    // processing, such as QTRY_VERIFY, leaves rounds() unchanged.
    void stop() { m_active = false; }
    int rounds() const { return m_rounds; }

private:
    // Queued, so step() runs only when posted events are next processed, never inside the caller.
    void post()
    {
        QMetaObject::invokeMethod(
            this, [this] { step(); }, Qt::QueuedConnection);
    }

    void step()
    {
        if (!m_active) {
            return;
        }
        ++m_rounds;
        // Posted before acting, so an action that starts a nested run still sees rounds.
        post();
        if (m_observer) {
            m_observer();
        }
        for (const auto &action : m_actions[m_rounds]) {
            action();
        }
    }

    std::map<int, std::vector<std::function<void()>>> m_actions;
    std::function<void()> m_observer;
    bool m_active = false;
    int m_rounds = 0;
};

// What the test can reach from a step run inside a run.
struct Scene {
    // The frame and the script are references, so steps act on this test's desk.
    TFrameForm &frame;
    ScriptedPlatform &script;
    // The document the run works on, added before the run starts.
    TEditForm *source;
};

using Step = std::function<void(Scene &)>;
using Steps = std::vector<std::pair<int, Step>>;

// The step scripts the answer for the prompt that Number1 raises and then triggers it, so the run
// sees a new letter limit; panel 1 then reads "Cypher:" followed by that number.
Step typeLetterLimit(const QString &text)
{
    return [text](Scene &scene) {
        scene.script.answerInput(text);
        scene.frame.Number1->trigger();
    };
}

// Takes a pointer to a QAction member of the frame, so one helper serves SkipAll1, Keepfirstvowel1
// and the rest; the step triggers the action once, which switches that setting.
Step toggle(QAction *TFrameForm::*item)
{
    return [item](Scene &scene) { (scene.frame.*item)->trigger(); };
}

// The ways to end the program.
enum ExitBy { FrameMenu, DocumentMenu, CloseBox };

} // namespace

// QTest::addColumn and QFETCH need Steps and ConfirmAnswer registered with the meta-type system
// before they can carry them through data columns.
Q_DECLARE_METATYPE(Steps)
Q_DECLARE_METATYPE(ordelo::ConfirmAnswer)

class CypherRunTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init() before and cleanup() after each test function and each data row, so no
    // row sees another row's desk or leftover answers.
    void init();
    void cleanup();

    void eventSlice_data();
    void eventSlice();
    void nothingHappens_data();
    void nothingHappens();
    void lettersOnly_data();
    void lettersOnly();
    void progressDuringRun_data();
    void progressDuringRun();
    void cancel_data();
    void cancel();
    void cancelWhileIdleHasNoEffect();
    void sourceUnchanged_data();
    void sourceUnchanged();
    void settingChangedDuringRun_data();
    void settingChangedDuringRun();
    void secondRunDuringRun();
    void cancelledSecondRunStopsFirst();
    void exitDuringRun_data();
    void exitDuringRun();
    void closeBoxDuringRunEndsProgramAfterRun();
    void sourceChangedDuringRun_data();
    void sourceChangedDuringRun();
    void readyShownWhileResultFills();
    void tooLittleMemory_data();
    void tooLittleMemory();

private:
    TEditForm *addDocument(const QString &text, bool modified = false);
    QList<TEditForm *> documents() const;
    QString panel(int index) const { return m_desk->frame.StatusBar1->panelText(index); }
    // The tests expect this button shown at every checkpoint of a run and hidden once the run has
    // returned.
    bool cancelShown() const { return !m_desk->frame.SpeedButton4->isHidden(); }

    std::unique_ptr<Desk> m_desk;
};

void CypherRunTest::init()
{
    m_desk = std::make_unique<Desk>();
}

void CypherRunTest::cleanup()
{
    // Going, the desk fails the test for every answer left unused.
    m_desk.reset();
}

// The window is created through the frame, so it joins the MDI area and becomes the active
// document; modified is applied after setText, so the document ends with the flag the caller asked
// for.
TEditForm *CypherRunTest::addDocument(const QString &text, bool modified)
{
    TEditForm *document = m_desk->frame.createDocument();
    if (!document->setText(text)) {
        QTest::qFail("the document refused the text", __FILE__, __LINE__);
    }
    document->setModified(modified);
    return document;
}

// Windows are listed in creation order, so last() is the newest result; a sub-window counts only
// while the frame lists it among recently used documents, so a closed window drops out before it
// is deleted.
QList<TEditForm *> CypherRunTest::documents() const
{
    QList<TEditForm *> open;
    for (QMdiSubWindow *window : m_desk->frame.ClientArea->subWindowList(QMdiArea::CreationOrder)) {
        auto *document = qobject_cast<TEditForm *>(window);
        if (document && m_desk->frame.documentsByRecentUse().contains(document)) {
            open << document;
        }
    }
    return open;
}

void CypherRunTest::eventSlice_data()
{
    // sliceNs is the slice length; everyCheckpoint asks that all 5000 checks after restart() be
    // due, and dueAgain that at least one be due. 3600'000'000'000 ns is an hour, far longer than
    // the loop takes.
    QTest::addColumn<qint64>("sliceNs");
    QTest::addColumn<bool>("everyCheckpoint");
    QTest::addColumn<bool>("dueAgain");
    QTest::newRow("zero: every checkpoint") << qint64(0) << true << true;
    QTest::newRow("an hour: the first only") << qint64(3600'000'000'000) << false << false;
    QTest::newRow("a nanosecond: due again soon") << qint64(1) << false << true;
}

// The first checkpoint lets events run at once; later ones once the slice has passed, which a
// slice of a nanosecond has by the time a few thousand checkpoints went by.
void CypherRunTest::eventSlice()
{
    QFETCH(qint64, sliceNs);
    QFETCH(bool, everyCheckpoint);
    QFETCH(bool, dueAgain);
    ordelo::EventSlice slice{std::chrono::nanoseconds(sliceNs)};
    // Before restart() the slice is due at once, whatever its length.
    QVERIFY(slice.due());
    slice.restart();
    int due = 0;
    constexpr int kCheckpoints = 5000;
    for (int i = 0; i < kCheckpoints; ++i) {
        due += slice.due() ? 1 : 0;
    }
    if (everyCheckpoint) {
        QCOMPARE(due, kCheckpoints);
    } else {
        // With an hour, none of the 5000 checks comes due; with a nanosecond, at least one does.
        // So due > 0 matches dueAgain in both rows.
        QCOMPARE(due > 0, dueAgain);
    }
}

void CypherRunTest::nothingHappens_data()
{
    // Neither having no window nor having one with empty text lets Execute open anything.
    QTest::addColumn<bool>("withDocument");
    QTest::newRow("no document") << false;
    QTest::newRow("empty document") << true;
}

void CypherRunTest::nothingHappens()
{
    QFETCH(bool, withDocument);
    if (withDocument) {
        addDocument(QString());
    }
    const int before = documents().size();
    // Panel 2 is set to Halted and the cancel flag is raised by the button's handler, so any
    // change the run made to either would show.
    m_desk->frame.StatusBar1->setPanelText(2, QStringLiteral("Halted"));
    m_desk->frame.SpeedButton4Click();
    const QStringList panels{panel(0), panel(1), panel(2)};

    EventRounds rounds;
    rounds.start();
    m_desk->frame.Execute1->trigger();
    // Zero rounds: the trigger returned without letting events run even once.
    QCOMPARE(rounds.rounds(), 0);
    QCOMPARE(documents().size(), before);
    QCOMPARE((QStringList{panel(0), panel(1), panel(2)}), panels);
    QVERIFY(!cancelShown());
    // Not even the cancel flag is touched: the run never started.
    QVERIFY(CancelRequested);
}

void CypherRunTest::lettersOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<bool>("viaButton");
    QTest::addColumn<QString>("result");
    // Abracadabra at limit 2 keeps its first two letters, "Ab", and at limit 3, "Abr".
    QTest::newRow("one word, from the menu") << "Abracadabra"
                                             << "2" << false << "Ab";
    QTest::newRow("one word, from the button") << "Abracadabra"
                                               << "3" << true << "Abr";
    QTest::newRow("limit 0: an empty result") << "Abracadabra"
                                              << "0" << false << "";
    QTest::newRow("negative limit: an empty result") << "xyz"
                                                     << "-5" << true << "";
}

void CypherRunTest::lettersOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, limit);
    QFETCH(bool, viaButton);
    QFETCH(QString, result);
    m_desk->script.answerInput(limit);
    m_desk->frame.Number1->trigger();
    TEditForm *source = addDocument(text);
    m_desk->frame.StatusBar1->setPanelText(2, QStringLiteral("Halted"));

    EventRounds rounds;
    rounds.start();
    if (viaButton) {
        m_desk->frame.SpeedButton2->click();
    } else {
        m_desk->frame.Execute1->trigger();
    }
    // No non-letter, so no checkpoint: events never ran and no progress was shown.
    QCOMPARE(rounds.rounds(), 0);
    QCOMPARE(panel(2), QStringLiteral("Ready"));
    QVERIFY(!cancelShown());
    const QList<TEditForm *> open = documents();
    // The result is a new window at the end of creation order; it is made active, titled and named
    // Untitled, and marked modified.
    QCOMPARE(open.size(), 2);
    TEditForm *output = open.last();
    QVERIFY(output != source);
    QCOMPARE(m_desk->frame.activeDocument(), output);
    QCOMPARE(output->windowTitle(), QStringLiteral("Untitled"));
    QCOMPARE(output->FileName, QStringLiteral("Untitled"));
    QCOMPARE(output->text(), result);
    QVERIFY(output->isModified());

    // The result exists nowhere else, so closing it asks first; Cancel keeps it.
    m_desk->script.answerConfirm(ConfirmAnswer::Cancel);
    output->close();
    QVERIFY(m_desk->frame.documentsByRecentUse().contains(output));
    m_desk->script.answerConfirm(ConfirmAnswer::No);
    output->close();
    QVERIFY(!m_desk->frame.documentsByRecentUse().contains(output));
    // Two questions were asked, one for each close: the one answered Cancel and the one answered
    // No.
    const auto asked = m_desk->script.asked(Question::Confirm);
    QCOMPARE(asked.size(), size_t(2));
    QCOMPARE(asked.back().text, QStringLiteral("Save changes to Untitled?"));
}

void CypherRunTest::progressDuringRun_data()
{
    // checkpoints holds, for each non-letter, how many characters the run had passed on reaching
    // it, and the last entry is the whole length. In "Hello, world!\r\nBye." the comma is
    // character 6, the blank 7, "!" 13, CR and LF 14 and 15, and the period 19.
    QTest::addColumn<QString>("editorText");
    QTest::addColumn<QList<int>>("checkpoints");
    QTest::addColumn<QString>("result");
    // The run counts every line break as CR LF, whichever way the editor holds it.
    QTest::newRow("paragraphs") << QStringLiteral("Hello, world!\nBye.")
                                << QList<int>{6, 7, 13, 14, 15, 19}
                                << QStringLiteral("He, wo!\r\nBy.");
    // The line separator also becomes CR LF in text(), so "ab", CR, LF, "cd!" makes 7 characters,
    // with checkpoints at 3, 4 and 7.
    QTest::newRow("line separator inside a paragraph")
        << (QStringLiteral("ab") + QChar(QChar::LineSeparator) + QStringLiteral("cd!"))
        << QList<int>{3, 4, 7} << QStringLiteral("ab\r\ncd!");
}

void CypherRunTest::progressDuringRun()
{
    QFETCH(QString, editorText);
    QFETCH(QList<int>, checkpoints);
    QFETCH(QString, result);
    // Every checkpoint lets events run, so each round sees the progress of the one before.
    const auto slice = ordelo::test::runEventSlice(std::chrono::nanoseconds(0));
    TEditForm *source = m_desk->frame.createDocument();
    QVERIFY(source->setText(editorText));
    const QString before = source->text();
    // text() already holds line breaks as CR LF, so its size must equal the last checkpoint: 19 in
    // the first row.
    const int length = checkpoints.last();
    QCOMPARE(before.size(), length);
    m_desk->frame.StatusBar1->setPanelText(2, QStringLiteral("Halted"));
    QStringList seen;
    QList<bool> shown;
    EventRounds rounds;
    // Records panel 2 and the cancel button in every round.
    rounds.everyRound([&] {
        seen << panel(2);
        shown << cancelShown();
    });
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();

    // Panel 2 is unchanged until the first checkpoint, then shows the latest one.
    QStringList expected{QStringLiteral("Halted")};
    // Round k sees checkpoint k-1's progress, so the last checkpoint's text never shows in a
    // round; six checkpoints give Halted plus five progress texts, the first being "6 of 19".
    for (qsizetype i = 0; i + 1 < checkpoints.size(); ++i) {
        expected << QStringLiteral("Computing .. %1 of %2 characters (Escape to cancel)")
                        .arg(checkpoints.at(i))
                        .arg(length);
    }
    QCOMPARE(seen, expected);
    // One round per checkpoint, with the cancel button shown in each.
    QCOMPARE(shown, QList<bool>(checkpoints.size(), true));
    QCOMPARE(panel(2), QStringLiteral("Ready"));
    QVERIFY(!cancelShown());
    QCOMPARE(documents().size(), 2);
    QCOMPARE(documents().last()->text(), result);
    QCOMPARE(source->text(), before);
}

void CypherRunTest::cancel_data()
{
    // round is the checkpoint at which to cancel; escape sends Escape to the source's editor
    // instead of clicking the cancel button.
    QTest::addColumn<int>("round");
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button at the first checkpoint") << 1 << false;
    QTest::newRow("Escape in the source at the first checkpoint") << 1 << true;
    QTest::newRow("Cancel button at the third checkpoint") << 3 << false;
}

void CypherRunTest::cancel()
{
    QFETCH(int, round);
    QFETCH(bool, escape);
    // Round 1 is reached with the usual slice, since the first checkpoint always lets events run;
    // round 3 needs every checkpoint to let events run.
    const auto slice =
        ordelo::test::runEventSlice(round > 1 ? std::chrono::nanoseconds(0) : kDefaultSlice);
    // A modified, untitled source, so the test can check that a cancelled run leaves its flag and
    // title as they were.
    TEditForm *source = addDocument(QStringLiteral("The quick brown fox jumps"), true);
    bool shownThen = false;
    EventRounds rounds;
    rounds.at(round, [&] {
        shownThen = cancelShown();
        if (escape) {
            QTest::keyClick(source->Editor, Qt::Key_Escape);
        } else {
            m_desk->frame.SpeedButton4->click();
        }
    });
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();

    // The button was shown when the cancel came, so the cancel happened during the run.
    QVERIFY(shownThen);
    if (!escape) {
        // The cancel is seen right after the events of that checkpoint ran.
        QCOMPARE(rounds.rounds(), round);
    }
    // A cancelled run sets panel 2 to Halted, hides the button and opens no result window.
    QCOMPARE(panel(2), QStringLiteral("Halted"));
    QVERIFY(!cancelShown());
    QCOMPARE(documents(), QList<TEditForm *>{source});
    QCOMPARE(source->text(), QStringLiteral("The quick brown fox jumps"));
    QCOMPARE(source->windowTitle(), QStringLiteral("Untitled"));
    QVERIFY(source->isModified());
}

void CypherRunTest::cancelWhileIdleHasNoEffect()
{
    TEditForm *source = addDocument(QStringLiteral("The quick brown fox"));
    m_desk->frame.SpeedButton4Click();
    // Both the button's handler and Escape raise CancelRequested while no run is going.
    QTest::keyClick(source->Editor, Qt::Key_Escape);
    QVERIFY(CancelRequested);

    m_desk->frame.Execute1->trigger();
    // A new run clears the flag at its start, so a cancel made while idle does not stop it, and
    // "The quick brown fox" gives "Th qu br fo" at the limit of 2.
    QVERIFY(!CancelRequested);
    QCOMPARE(panel(2), QStringLiteral("Ready"));
    QCOMPARE(documents().size(), 2);
    QCOMPARE(documents().last()->text(), QStringLiteral("Th qu br fo"));
}

void CypherRunTest::sourceUnchanged_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<bool>("modified");
    QTest::newRow("untitled, unchanged") << false << false;
    QTest::newRow("untitled, changed") << false << true;
    QTest::newRow("from a file, unchanged") << true << false;
    QTest::newRow("from a file, changed") << true << true;
}

void CypherRunTest::sourceUnchanged()
{
    QFETCH(bool, fromFile);
    QFETCH(bool, modified);
    // Worked example: "don't" becomes "do't", because the apostrophe starts counting letters
    // again; "R2D2" stays whole, because each digit does the same; CR LF passes through.
    const QString text = QStringLiteral("don't stop\r\nR2D2 rocks\r\n");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    TEditForm *source = nullptr;
    if (fromFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Every character is ASCII, so the Latin-1 bytes written give the same text back on
        // loading.
        file.write(text.toLatin1());
        file.close();
        source = m_desk->frame.createDocument();
        source->LoadFile(path);
        // Applied after LoadFile, so the row's flag holds whatever loading set.
        source->setModified(modified);
    } else {
        source = addDocument(text, modified);
    }
    const QString caption = source->windowTitle();
    const QString fileName = source->FileName;
    QCOMPARE(caption, fromFile ? QStringLiteral("notes.txt") : QStringLiteral("Untitled"));

    m_desk->frame.Execute1->trigger();
    QCOMPARE(source->text(), text);
    QCOMPARE(source->windowTitle(), caption);
    QCOMPARE(source->FileName, fileName);
    // The source keeps its text, caption, file name and modified flag through the run.
    QCOMPARE(source->isModified(), modified);
    const QList<TEditForm *> open = documents();
    QCOMPARE(open.size(), 2);
    QCOMPARE(open.first(), source);
    QCOMPARE(open.last()->windowTitle(), QStringLiteral("Untitled"));
    QCOMPARE(open.last()->text(), QStringLiteral("do't st\r\nR2D2 ro\r\n"));
}

void CypherRunTest::settingChangedDuringRun_data()
{
    // skipAll turns Skip All on before the run; steps pair a round with the change made in it;
    // limitPanel is panel 1 after the run.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("skipAll");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("limitPanel");
    const QString fox = QStringLiteral("The quick brown fox");
    const QString letters = QStringLiteral("abcdef ghijkl mnop");
    // Checkpoint k of a pass over fox is round k, 3 + k or 6 + k, by pass.
    QTest::newRow("limit raised at the first blank")
        << letters << false << Steps{{1, typeLetterLimit(QStringLiteral("4"))}} << "ab ghij mnop"
        << "Cypher:4";
    // A limit of 0 from the second blank on empties the third word but keeps the blank before it,
    // hence "ab ghij ".
    QTest::newRow("limit raised, then 0") << letters << false
                                          << Steps{{1, typeLetterLimit(QStringLiteral("4"))},
                                                   {2, typeLetterLimit(QStringLiteral("0"))}}
                                          << "ab ghij "
                                          << "Cypher:0";
    QTest::newRow("Skip All on during the plain pass: no further pass")
        << fox << false << Steps{{1, toggle(&TFrameForm::SkipAll1)}} << "Th qu br fo"
        << "Cypher:2";
    QTest::newRow("Keep First on during Skip All: a Keep First pass follows")
        << fox << true << Steps{{1, toggle(&TFrameForm::Keepfirstvowel1)}} << "Th qc br fx qc br fx"
        << "Cypher:2";
    QTest::newRow("Skip All off during its pass: a plain pass follows")
        << fox << true << Steps{{1, toggle(&TFrameForm::SkipAll1)}} << "Th qc br fx qu br fo"
        << "Cypher:2";
    QTest::newRow("three passes") << fox << true
                                  << Steps{{1, toggle(&TFrameForm::Keepfirstvowel1)},
                                           {4, toggle(&TFrameForm::Keepfirstvowel1)},
                                           {4, toggle(&TFrameForm::SkipAll1)}}
                                  << "Th qc br fx qc br fx qu br fo"
                                  << "Cypher:2";
}

void CypherRunTest::settingChangedDuringRun()
{
    QFETCH(QString, text);
    QFETCH(bool, skipAll);
    QFETCH(Steps, steps);
    QFETCH(QString, result);
    QFETCH(QString, limitPanel);
    // Past the first checkpoint, a round is only certain when every checkpoint lets events run.
    const bool pastFirst =
        std::any_of(steps.begin(), steps.end(), [](const auto &entry) { return entry.first > 1; });
    const auto slice =
        ordelo::test::runEventSlice(pastFirst ? std::chrono::nanoseconds(0) : kDefaultSlice);
    if (skipAll) {
        m_desk->frame.SkipAll1->trigger();
    }
    Scene scene{m_desk->frame, m_desk->script, addDocument(text)};
    int stepsInRun = 0;
    EventRounds rounds;
    for (const auto &[round, step] : steps) {
        // Each action copies its step; stepsInRun counts the steps that ran while the cancel
        // button was shown, that is, inside the run.
        rounds.at(round, [&, step = step] {
            stepsInRun += cancelShown() ? 1 : 0;
            step(scene);
        });
    }
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();

    // Every step ran, and each ran inside the run.
    QCOMPARE(stepsInRun, int(steps.size()));
    QCOMPARE(documents().size(), 2);
    QCOMPARE(documents().last()->text(), result);
    // Panel 1 ends with the last limit set, for example "Cypher:0" in the row that sets 4 and then
    // 0.
    QCOMPARE(panel(1), limitPanel);
    QCOMPARE(panel(2), QStringLiteral("Ready"));
}

void CypherRunTest::secondRunDuringRun()
{
    TEditForm *first = addDocument(QStringLiteral("The quick brown fox"));
    TEditForm *second = addDocument(QStringLiteral("eat an egg"));
    // The newer window is active, so the outer run works on "eat an egg".
    QCOMPARE(m_desk->frame.activeDocument(), second);
    int windowsAfterSecondRun = 0;
    bool cancelShownAfterSecondRun = true;
    QString panelAfterSecondRun;
    EventRounds rounds;
    // At the outer run's first checkpoint, a second run on first starts and returns before this
    // action goes on.
    rounds.at(1, [&] {
        m_desk->frame.ClientArea->setActiveSubWindow(first);
        m_desk->frame.Execute1->trigger();
        windowsAfterSecondRun = documents().size();
        cancelShownAfterSecondRun = cancelShown();
        panelAfterSecondRun = panel(2);
    });
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();

    // The second run completed inside the first, which then went on to its own end.
    QCOMPARE(windowsAfterSecondRun, 3);
    QVERIFY(!cancelShownAfterSecondRun);
    QCOMPARE(panelAfterSecondRun, QStringLiteral("Ready"));
    const QList<TEditForm *> open = documents();
    // Creation order puts the inner result before the outer one, and the outer result is active at
    // the end.
    QCOMPARE(open.size(), 4);
    QCOMPARE(open.at(0), first);
    QCOMPARE(open.at(1), second);
    QCOMPARE(open.at(2)->text(), QStringLiteral("Th qu br fo"));
    QCOMPARE(open.at(3)->text(), QStringLiteral("ea an eg"));
    QCOMPARE(m_desk->frame.activeDocument(), open.at(3));
    QCOMPARE(panel(2), QStringLiteral("Ready"));
    QVERIFY(!cancelShown());
}

void CypherRunTest::cancelledSecondRunStopsFirst()
{
    TEditForm *first = addDocument(QStringLiteral("The quick brown fox"));
    addDocument(QStringLiteral("eat an egg"));
    int windowsAfterSecondRun = 0;
    QString panelAfterSecondRun;
    EventRounds rounds;
    // The click is queued before the inner run starts, so it is delivered the first time that run
    // lets events run.
    rounds.at(1, [&] {
        m_desk->frame.ClientArea->setActiveSubWindow(first);
        // Runs at the second run's first checkpoint.
        QMetaObject::invokeMethod(m_desk->frame.SpeedButton4, "click", Qt::QueuedConnection);
        m_desk->frame.Execute1->trigger();
        windowsAfterSecondRun = documents().size();
        panelAfterSecondRun = panel(2);
    });
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();

    // The inner run opened no window and ended Halted; the outer run then ended without a result
    // too, and the flag stays raised.
    QCOMPARE(windowsAfterSecondRun, 2);
    QCOMPARE(panelAfterSecondRun, QStringLiteral("Halted"));
    QCOMPARE(documents().size(), 2);
    QCOMPARE(panel(2), QStringLiteral("Halted"));
    QVERIFY(!cancelShown());
    QVERIFY(CancelRequested);
}

void CypherRunTest::exitDuringRun_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<ConfirmAnswer>("answer");
    // The answer goes to the save question that the modified source raises; No agrees to end
    // without saving, and Cancel refuses.
    QTest::newRow("frame's Exit, agreed") << int(FrameMenu) << ConfirmAnswer::No;
    QTest::newRow("document's Exit, agreed") << int(DocumentMenu) << ConfirmAnswer::No;
    QTest::newRow("frame's close box, agreed") << int(CloseBox) << ConfirmAnswer::No;
    QTest::newRow("frame's Exit, refused") << int(FrameMenu) << ConfirmAnswer::Cancel;
}

void CypherRunTest::exitDuringRun()
{
    QFETCH(int, how);
    QFETCH(ConfirmAnswer, answer);
    const bool agreed = answer != ConfirmAnswer::Cancel;
    TEditForm *source = addDocument(QStringLiteral("The quick brown fox"), true);
    m_desk->script.answerConfirm(answer);
    qsizetype askedThen = 0;
    bool endThen = false;
    int windowsThen = 0;
    bool hiddenDuringRun = false;
    EventRounds rounds;
    // Notes whether the frame was hidden in any round of the run.
    rounds.everyRound([&] { hiddenDuringRun = hiddenDuringRun || m_desk->frame.isHidden(); });
    // At the first checkpoint the test asks to end in one of three ways, then records at once how
    // many questions were asked, whether the end was accepted and how many windows are open.
    rounds.at(1, [&] {
        if (how == FrameMenu) {
            m_desk->frame.Exit1->trigger();
        } else if (how == DocumentMenu) {
            source->Exit1->trigger();
        } else {
            m_desk->frame.close();
        }
        askedThen = qsizetype(m_desk->script.asked(Question::Confirm).size());
        endThen = m_desk->frame.endRequested();
        windowsThen = documents().size();
    });
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();

    // The question came at once, while the run was still going; the frame stayed shown.
    QVERIFY(!hiddenDuringRun);
    QVERIFY(m_desk->frame.isVisible());
    QCOMPARE(askedThen, qsizetype(1));
    QCOMPARE(endThen, agreed);
    QCOMPARE(windowsThen, 1);
    QCOMPARE(m_desk->frame.endRequested(), agreed);
    // m_desk->ends counts the ends the desk saw: one when the end was agreed, none when it was
    // refused.
    QCOMPARE(m_desk->ends, agreed ? 1 : 0);
    // The run still opened its result.
    QCOMPARE(documents().size(), 2);
    QCOMPARE(documents().last()->text(), QStringLiteral("Th qu br fo"));
    // The only question was about the source, which is named Untitled.
    QCOMPARE(m_desk->script.asked(Question::Confirm).front().text,
             QStringLiteral("Save changes to Untitled?"));
    if (agreed) {
        // The close box once the end is agreed asks nothing about the new window (a question
        // would fail here) and asks for no second end.
        QVERIFY(!m_desk->frame.close());
        QCOMPARE(m_desk->script.asked(Question::Confirm).size(), size_t(1));
        QCOMPARE(m_desk->ends, 1);
    }
}

void CypherRunTest::closeBoxDuringRunEndsProgramAfterRun()
{
    // A frame with the program's own end: leaving the main loop.
    m_desk.reset();
    // The desk from init() is dropped first and replaced by one whose end leaves the main loop, so
    // exec() below returns only through that end or through the timer.
    m_desk = std::make_unique<Desk>(DeskSetup{.programEnd = true});
    QVERIFY(QTest::qWaitForWindowExposed(&m_desk->frame));
    const auto slice = ordelo::test::runEventSlice(std::chrono::nanoseconds(0));
    addDocument(QStringLiteral("The quick brown fox jumps over the lazy dog"));
    bool hiddenDuringRun = false;
    bool visibleAtRunEnd = false;
    bool runReturned = false;
    int roundsAfterClose = 0;
    EventRounds rounds;
    rounds.everyRound([&] {
        hiddenDuringRun = hiddenDuringRun || m_desk->frame.isHidden();
        roundsAfterClose += m_desk->frame.endRequested() ? 1 : 0;
    });
    // The close box at the first checkpoint only asks for the end; the run goes on.
    rounds.at(1, [&] { m_desk->frame.close(); });
    // The run starts from inside QCoreApplication::exec(), so the end has a running main loop to
    // leave; the lambda's references to locals stay valid because exec() returns before this
    // function does.
    QTimer::singleShot(0, &m_desk->frame, [&] {
        rounds.start();
        m_desk->frame.Execute1->trigger();
        rounds.stop();
        visibleAtRunEnd = m_desk->frame.isVisible();
        runReturned = true;
    });
    // Should the end never come, the loop ends with a status the test rejects.
    QTimer neverEnded;
    neverEnded.setSingleShot(true);
    QObject::connect(&neverEnded, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    // After 60 seconds, far longer than the run, exit(99) makes the status differ from 0.
    neverEnded.start(std::chrono::seconds(60));
    const int status = QCoreApplication::exec();

    // Status 0 means the loop ended through the program's end, after the run returned.
    QCOMPARE(status, 0);
    QVERIFY(runReturned);
    // More than one round after the close: the run went on through further checkpoints, with the
    // frame shown throughout.
    QVERIFY(roundsAfterClose > 1);
    QVERIFY(!hiddenDuringRun);
    QVERIFY(visibleAtRunEnd);
    QCOMPARE(documents().size(), 2);
    QCOMPARE(documents().last()->text(), QStringLiteral("Th qu br fo ju ov th la do"));
    // The unmodified source raised no question at all.
    QVERIFY(m_desk->script.asked().empty());
}

void CypherRunTest::sourceChangedDuringRun_data()
{
    // modified makes closing ask first; close chooses closing the source over editing it at the
    // first checkpoint.
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("close");
    QTest::newRow("closed, unchanged") << false << true;
    QTest::newRow("closed after its question") << true << true;
    QTest::newRow("edited") << false << false;
}

void CypherRunTest::sourceChangedDuringRun()
{
    QFETCH(bool, modified);
    QFETCH(bool, close);
    // Every checkpoint lets events run, so the run reads on after the change many times.
    const auto slice = ordelo::test::runEventSlice(std::chrono::nanoseconds(0));
    // A QPointer becomes null once the closed window is deleted, so the test can wait for that
    // without a dangling pointer.
    QPointer<TEditForm> source = addDocument(QStringLiteral("The quick brown fox"), modified);
    if (modified) {
        // No closes the window without saving.
        m_desk->script.answerConfirm(ConfirmAnswer::No);
    }
    bool closedThen = false;
    EventRounds rounds;
    rounds.at(1, [&] {
        if (close) {
            source->Close1->trigger();
            closedThen = !m_desk->frame.documentsByRecentUse().contains(source);
        } else {
            QVERIFY(source->setText(QStringLiteral("Something else, entirely.")));
        }
    });
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();

    // The run worked on the text as it was when it began.
    QCOMPARE(rounds.rounds(), 3);
    QCOMPARE(panel(2), QStringLiteral("Ready"));
    const QList<TEditForm *> open = documents();
    QCOMPARE(open.last()->text(), QStringLiteral("Th qu br fo"));
    // The button that starts a run is enabled after the run.
    QVERIFY(m_desk->frame.SpeedButton2->isEnabled());
    if (close) {
        QVERIFY(closedThen);
        QCOMPARE(open.size(), 1);
        // The window leaves the frame's list at once but is deleted only later, as events run.
        QTRY_VERIFY(source.isNull());
    } else {
        QCOMPARE(open.size(), 2);
        QCOMPARE(source->text(), QStringLiteral("Something else, entirely."));
    }
}

void CypherRunTest::readyShownWhileResultFills()
{
    // Every checkpoint lets events run, so the screen shows each progress text in turn.
    const auto slice = ordelo::test::runEventSlice(std::chrono::nanoseconds(0));
    QVERIFY(QTest::qWaitForWindowExposed(&m_desk->frame));
    addDocument(QStringLiteral("Some words, then more words; and the last ones."));
    // Panel 2 as the screen shows it, read back from the window's painted pixels.
    const QLabel *state = m_desk->frame.StatusBar1->panel(2);
    const auto onScreen = [&] {
        const QPoint at = state->mapTo(&m_desk->frame, QPoint(0, 0));
        return m_desk->frame.screen()
            ->grabWindow(m_desk->frame.winId(), at.x(), at.y(), state->width(), state->height())
            .toImage();
    };
    QImage progress;
    EventRounds rounds;
    // progress ends as the picture taken in the last round, showing the last progress text on
    // screen.
    rounds.everyRound([&] { progress = onScreen(); });
    QImage duringFill;
    QString textDuringFill;
    Qt::CursorShape cursorDuringFill = Qt::ArrowCursor;
    bool cancelDuringFill = false;
    // FillProbe calls back while the result window is being filled, and the callback records the
    // screen, the text, the cursor and the button at that moment.
    ordelo::test::FillProbe probe([&] {
        duringFill = onScreen();
        textDuringFill = panel(2);
        cursorDuringFill = ordelo::test::overrideShape();
        cancelDuringFill = cancelShown();
    });
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();

    // There is one fill; during it panel 2 already reads Ready, a wait cursor is set and the
    // cancel button still shows, and afterwards both are gone.
    QCOMPARE(probe.calls(), 1);
    QCOMPARE(textDuringFill, QStringLiteral("Ready"));
    QCOMPARE(cursorDuringFill, Qt::WaitCursor);
    QVERIFY(cancelDuringFill);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!cancelShown());
    QVERIFY(!progress.isNull());
    // The picture taken during the fill differs from the last progress picture, so Ready was
    // already painted on screen, not only set in the label.
    QVERIFY(duringFill != progress);
    // As events run the screen goes on showing "Ready" the usual way: the fill saw it already.
    QVERIFY(ordelo::test::neverWithin([&] { return onScreen() != duringFill; }));
}

void CypherRunTest::tooLittleMemory_data()
{
    // roomInTexts is the free memory above the reserve, counted in text sizes; keepFirstBefore and
    // keepFirstAdded turn Keep First on before the run or during it.
    QTest::addColumn<double>("roomInTexts");
    QTest::addColumn<bool>("keepFirstBefore");
    QTest::addColumn<bool>("keepFirstAdded");
    // Skip All keeps three quarters of these words: a second pass needs 1.75 texts.
    QTest::newRow("before the run") << 0.5 << false << false;
    QTest::newRow("room for one pass of two, before the run") << 1.25 << true << false;
    QTest::newRow("a pass added during the run") << 1.25 << false << true;
}

// A result the system's memory would not hold is refused with the error box, before anything
// shows or when a setting changed during the run adds a pass; with the memory, the same run
// gives its window.
void CypherRunTest::tooLittleMemory()
{
    QFETCH(double, roomInTexts);
    QFETCH(bool, keepFirstBefore);
    QFETCH(bool, keepFirstAdded);
    QString text;
    // 250,000 lines of "bcd fgh\r\n", 9 characters each, make 2,250,000 characters.
    for (int i = 0; i < 250'000; ++i) {
        text += QStringLiteral("bcd fgh\r\n");
    }
    addDocument(text);
    m_desk->frame.SkipAll1->trigger();
    if (keepFirstBefore) {
        m_desk->frame.Keepfirstvowel1->trigger();
    }
    // The reserve is 64 MiB, 67,108,864 bytes; with 1.25 texts the override is 67,108,864 +
    // 2,812,500 = 69,921,364, and with 0.5 it is 68,233,864.
    const std::uint64_t reserve = std::uint64_t{64} << 20;
    const auto textSize = static_cast<double>(text.size());
    ordelo::core::availableMemoryOverride() =
        reserve + static_cast<std::uint64_t>(roomInTexts * textSize);
    EventRounds rounds;
    int roundsWithCancel = 0;
    if (keepFirstAdded) {
        // The action counts as inside the run only while the cancel button shows.
        rounds.at(1, [&] {
            roundsWithCancel += cancelShown() ? 1 : 0;
            m_desk->frame.Keepfirstvowel1->trigger();
        });
    }
    // One acknowledgement for the error box; the desk fails the test if it goes unused.
    m_desk->script.acknowledge(Question::Error);
    rounds.start();
    m_desk->frame.Execute1->trigger();
    rounds.stop();
    // Reset before the checks, so the second run below sees the system's real memory and a failing
    // check leaves no override for later rows.
    ordelo::core::availableMemoryOverride().reset();

    const auto errors = m_desk->script.asked(Question::Error);
    QCOMPARE(errors.size(), std::size_t{1});
    QCOMPARE(errors.front().text, ordelo::noMemoryForCypherText() + QLatin1Char('.'));
    // One error, no result window, the cancel button hidden and panel 2 at Ready: a refused run
    // reports Ready, not Halted.
    QCOMPARE(roundsWithCancel, keepFirstAdded ? 1 : 0);
    QCOMPARE(documents().size(), 1);
    QVERIFY(!cancelShown());
    QCOMPARE(panel(2), QStringLiteral("Ready"));

    // The same settings with the real memory give the result window.
    m_desk->frame.Execute1->trigger();
    QCOMPARE(documents().size(), 2);
}

// QTEST_MAIN builds the QApplication that the widgets need and runs every private slot; the moc
// include supplies the meta-object for the Q_OBJECT class defined in this .cpp file.
QTEST_MAIN(CypherRunTest)
#include "cypher_run_test.moc"
