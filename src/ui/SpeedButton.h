#pragma once

#include <QToolButton>

namespace ordelo {

// A flat 25 x 25 toolbar button with a normal and a disabled picture; it never takes the focus
// and never shows a tooltip, its hint being its accessible name.
class SpeedButton final : public QToolButton {
    Q_OBJECT
public:
    SpeedButton(const QString &name, const QString &hint, const QString &glyph, int left,
                QWidget *parent);

protected:
    bool event(QEvent *event) override;
};

} // namespace ordelo
