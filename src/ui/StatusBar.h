#pragma once

#include <array>

#include <QStatusBar>

class QLabel;

namespace ordelo {

// The frame's status bar, 19 pixels high: three sunken panels spanning 0 to 50, 50 to 115 and
// 115 to the right end, with the size grip over the last one.
class StatusBar final : public QStatusBar {
    Q_OBJECT
public:
    explicit StatusBar(QWidget *parent = nullptr);

    QString panelText(int index) const;

    // Writing the text already shown changes nothing.  The text is shown as it is, never as markup.
    void setPanelText(int index, const QString &text);

    QLabel *panel(int index) const { return m_panels.at(index); }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placePanels();

    std::array<QLabel *, 3> m_panels{};
};

} // namespace ordelo
