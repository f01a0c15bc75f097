#include "SpeedButton.h"

#include <QEvent>
#include <QIcon>
#include <QPixmap>

namespace ordelo {

SpeedButton::SpeedButton(const QString &name, const QString &hint, const QString &glyph, int left,
                         QWidget *parent)
    : QToolButton(parent)
{
    setObjectName(name);
    setAccessibleName(hint);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    QIcon icon;
    icon.addPixmap(QPixmap(QStringLiteral(":/glyphs/%1.xpm").arg(glyph)), QIcon::Normal);
    icon.addPixmap(QPixmap(QStringLiteral(":/glyphs/%1-disabled.xpm").arg(glyph)), QIcon::Disabled);
    setIcon(icon);
    setIconSize(QSize(16, 16));
    setGeometry(left, 2, 25, 25);
}

bool SpeedButton::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        event->ignore();
        return true;
    }
    return QToolButton::event(event);
}

} // namespace ordelo
