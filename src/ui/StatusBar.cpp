#include "StatusBar.h"

#include <QLabel>

namespace ordelo {

namespace {
constexpr std::array<int, 2> kFixedWidths{50, 65};
constexpr std::array<const char *, 3> kPanelNames{"Vowel option", "Letter limit", "Cypher state"};
} // namespace

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        auto *label = new QLabel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // No accessible name of its own: a screen reader reads the panel's current text, and
        // what the panel is for as its description.
        label->setAccessibleDescription(QString::fromLatin1(kPanelNames[i]));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (i < 2) {
            label->setFixedWidth(kFixedWidths[i]);
            addWidget(label);
        } else {
            label->setMinimumWidth(1);
            addWidget(label, 1);
        }
        m_panels[i] = label;
    }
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

} // namespace ordelo
