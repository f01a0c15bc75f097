#pragma once

#include "ui/MDIFrame.h"

#include <vector>

#include <QAction>
#include <QList>
#include <QMenuBar>
#include <QString>
#include <QStringList>

namespace ordelo::test {

// The captions of a row of menu items, a separator as "-".
inline QStringList captions(const QList<QAction *> &actions)
{
    QStringList result;
    for (QAction *action : actions) {
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return result;
}

// The captions of the frame's menu bar as it stands, merged document menus included.
inline QStringList barCaptions(TFrameForm &frame)
{
    return captions(frame.menuBar()->actions());
}

// One item of a document window's Edit menu (…1) or pop-up menu (…2).
struct EditItem {
    QString item;     // the action's object name
    QString caption;  // with its access mark
    QString shortcut; // as the menu shows it; the pop-up menu shows none
    bool inEditMenu;
};

// Every edit item of a document window, the Edit menu's first.
inline const std::vector<EditItem> &editItems()
{
    static const std::vector<EditItem> items{
        {"Cut1", "Cu&t", "Ctrl+X", true},
        {"Copy1", "&Copy", "Ctrl+C", true},
        {"Paste1", "&Paste", "Ctrl+V", true},
        {"Delete1", "De&lete", "Ctrl+D", true},
        {"Selectall1", "Select &all", "Ctrl+A", true},
        {"Cut2", "Cu&t", "", false},
        {"Copy2", "&Copy", "", false},
        {"Paste2", "&Paste", "", false},
        {"Delete2", "&Delete", "", false},
        {"Selectall2", "Select &all", "", false},
    };
    return items;
}

} // namespace ordelo::test
