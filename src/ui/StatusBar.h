#pragma once

#include <array>

#include <QStatusBar>

class QLabel;

namespace ordelo {

// The frame's status bar: three sunken panels of widths 50, 65 and the rest.
class StatusBar final : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);

    QString panelText(int index) const;

    // Writing the text already shown changes nothing.
    void setPanelText(int index, const QString &text);

    QLabel *panel(int index) const { return m_panels.at(index); }

private:
    std::array<QLabel *, 3> m_panels{};
};

} // namespace ordelo
