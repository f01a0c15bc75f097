#include "ui/StatusBar.h"

#include <algorithm>

#include <QLabel>
#include <QSizeGrip>

namespace ordelo {

namespace {
constexpr int kBarHeight = 19;
// Where panels 0 and 1 end; panel 2 runs from the second to the right end.
constexpr std::array<int, 2> kPanelEnds{50, 115};
constexpr std::array<const char *, 3> kPanelNames{"Vowel option", "Letter limit", "Cypher state"};
} // namespace

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    setFixedHeight(kBarHeight);
    // The panels are placed by hand: QStatusBar's own layout adds margins and spacing that would
    // move them off their columns.
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // No accessible name of its own: a screen reader reads the panel's current text, and
        // what the panel is for as its description.
        label->setAccessibleDescription(QString::fromLatin1(kPanelNames[i]));
        label->setTextFormat(Qt::PlainText);
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setMinimumWidth(1);
        m_panels[i] = label;
    }
    if (auto *grip = findChild<QSizeGrip *>()) {
        grip->raise();
    }
    placePanels();
}

QString StatusBar::panelText(int index) const
{
    return m_panels.at(index)->text();
}

void StatusBar::setPanelText(int index, const QString &text)
{
    QLabel *label = m_panels.at(index);
    if (label->text() != text) {
        label->setText(text);
    }
}

void StatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    placePanels();
}

void StatusBar::placePanels()
{
    int left = 0;
    for (int i = 0; i < 3; ++i) {
        const int right = i < 2 ? kPanelEnds[i] : std::max(width(), left + 1);
        m_panels[i]->setGeometry(left, 0, right - left, height());
        left = right;
    }
}

} // namespace ordelo
