#pragma once

#include <QIcon>
#include <QToolButton>

class QPalette;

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
    void changeEvent(QEvent *event) override;

private:
    QString m_glyph;
};

// The toolbar panel: read by screen readers as a tool bar named "Toolbar".
class ToolPanel final : public QWidget {
    Q_OBJECT
public:
    explicit ToolPanel(QWidget *parent = nullptr);
};

// A glyph's pictures for a palette, at one and two device pixels per pixel. The disabled picture
// is the drawing's dark lines as a grey silhouette, with a light highlight below and to the right
// on a light button face; on a dark face the normal picture gets a light outline.
QIcon glyphIcon(const QString &glyph, const QPalette &palette);

} // namespace ordelo
