/*
 * Creates menus, submenus, items and separators whose object names come from the given names, so
 * anything built from a table can be found by name; captions are read as UTF-8 and names as
 * Latin-1.
 */
#include "ui/FormBuilder.h"

#include <QKeySequence>
#include <QWidget>

namespace ordelo {

namespace {

QMenu *newMenu(QWidget *parent, const char *name, const char *caption)
{
    auto *menu = new QMenu(QString::fromUtf8(caption), parent);
    menu->setObjectName(QString::fromLatin1(name));
    // The menu's action takes the same name, so the entry that opens the menu in a parent menu or
    // on a bar can be found by it too.
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

} // namespace

QMenu *addMenu(QWidget *owner, const char *name, const char *caption)
{
    return newMenu(owner, name, caption);
}

QMenu *addSubMenu(QMenu *parent, const char *name, const char *caption)
{
    QMenu *menu = newMenu(parent, name, caption);
    parent->addMenu(menu);
    return menu;
}

QAction *addItem(QMenu *menu, const char *name, const char *caption, const char *shortcut)
{
    QAction *action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    if (shortcut) {
        // Bound to the menu, which never has the focus, the action never takes the key from
        // the editor.
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    return action;
}

QAction *addSeparator(QMenu *menu, const char *name)
{
    QAction *separator = menu->addSeparator();
    // A separator is named too, so a table row can keep it in its member.
    separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

} // namespace ordelo
