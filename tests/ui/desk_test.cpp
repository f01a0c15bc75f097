/*
 * Checks the test desk itself. An answer that is scripted but never used must fail the test,
 * unless leftovers are declared expected. A desk installs its scripted platform only when real
 * dialogs are not asked for, and puts the earlier platform back when it goes. The hooks for the
 * document size limit and the run's event slice restore their earlier values when they leave
 * scope.
 */
#include "ScriptedPlatform.h"
#include "TestDesk.h"
#include "TestHooks.h"
#include "ui/CypherRun.h"
#include "ui/DocumentFile.h"
#include "ui/Platform.h"

#include <chrono>

#include <QTest>

using ordelo::test::Desk;
using ordelo::test::DeskSetup;
using ordelo::test::Question;

// The fixture the other UI tests stand on: it must catch what they rely on it to catch.
class DeskTest : public QObject {
    Q_OBJECT
private slots:
    void leftoverAnswerFailsTheTest_data();
    void leftoverAnswerFailsTheTest();
    void expectedLeftoversPass();
    void dialogsAnsweredByTheScriptOrReal_data();
    void dialogsAnsweredByTheScriptOrReal();
    void hooksComeBackAsFound();
};

void DeskTest::leftoverAnswerFailsTheTest_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("message") << int(Question::Message);
    QTest::newRow("confirm") << int(Question::Confirm);
}

void DeskTest::leftoverAnswerFailsTheTest()
{
    QFETCH(int, kind);
    // The failure comes only when the desk is destroyed at the end of the function with its answer
    // unused; Continue lets that failure count as the expected one in every row.
    QEXPECT_FAIL("", "the answer is left unused on purpose", Continue);
    Desk desk({.shown = false});
    desk.script.acknowledge(Question(kind));
}

void DeskTest::expectedLeftoversPass()
{
    Desk desk({.shown = false});
    // One Confirm answer is queued and never used; expectLeftovers is what keeps the desk's
    // destruction from failing the test on it.
    desk.script.answerConfirm(ordelo::ConfirmAnswer::No);
    desk.script.expectLeftovers();
}

void DeskTest::dialogsAnsweredByTheScriptOrReal_data()
{
    QTest::addColumn<bool>("realDialogs");
    QTest::newRow("scripted") << false;
    QTest::newRow("real") << true;
}

void DeskTest::dialogsAnsweredByTheScriptOrReal()
{
    QFETCH(bool, realDialogs);
    const ordelo::Platform *before = &ordelo::platform();
    {
        Desk desk({.shown = false, .realDialogs = realDialogs});
        // With scripted dialogs the global platform is the desk's script; with real ones it must
        // be something else.
        QCOMPARE(&ordelo::platform() == &desk.script, !realDialogs);
    }
    // The inner scope has ended the desk, which must have restored the platform seen before it was
    // made.
    QCOMPARE(&ordelo::platform(), before);
}

void DeskTest::hooksComeBackAsFound()
{
    const qint64 limitBefore = ordelo::maxDocumentBytes();
    const auto sliceBefore = ordelo::runEventSlice();
    {
        auto limit = ordelo::test::documentLimit(8);
        const auto slice = ordelo::test::runEventSlice(std::chrono::nanoseconds(0));
        QCOMPARE(ordelo::maxDocumentBytes(), qint64(8));
        QVERIFY(ordelo::runEventSlice() == ordelo::EventSlice::Clock::duration::zero());
        // A hook held by value can be changed while live; the new value takes effect at once and
        // is still undone when the scope ends.
        limit.set(9);
        QCOMPARE(ordelo::maxDocumentBytes(), qint64(9));
    }
    QCOMPARE(ordelo::maxDocumentBytes(), limitBefore);
    QVERIFY(ordelo::runEventSlice() == sliceBefore);
}

QTEST_MAIN(DeskTest)
#include "desk_test.moc"
