#include "ErrorReport.h"
#include "MDIFrame.h"
#include "ScriptedPlatform.h"
#include "SpeedButton.h"
#include "StatusBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using ordelo::test::ScriptedPlatform;

namespace {

QStringList barCaptions(TFrameForm &frame)
{
    QStringList captions;
    for (QAction *action : frame.menuBar()->actions()) {
        captions << action->text();
    }
    return captions;
}

} // namespace

class FrameTest : public QObject {
    Q_OBJECT
private slots:
    void startUpState();
};

void FrameTest::startUpState()
{
    ScriptedPlatform script;
    TFrameForm frame;
    QCOMPARE(FrameForm, &frame);
    QCOMPARE(frame.windowTitle(), QStringLiteral("Ordelo"));
    QCOMPARE(barCaptions(frame), (QStringList{"&File", "&Window", "&Cypher", "&Help"}));
    QCOMPARE(frame.StatusBar1->panelText(0), QString());
    QCOMPARE(frame.StatusBar1->panelText(1), QStringLiteral("Cypher:2"));
    QCOMPARE(frame.StatusBar1->panelText(2), QStringLiteral("Ready"));
    QVERIFY(!frame.SpeedButton2->isEnabled());
    QVERIFY(frame.SpeedButton1->isEnabled());
    QVERIFY(frame.SpeedButton4->isHidden());
}

QTEST_MAIN(FrameTest)
#include "frame_test.moc"
