#pragma once

#include "ui/ErrorReport.h"

#include <functional>
#include <initializer_list>
#include <string_view>
#include <variant>

#include <QAction>
#include <QMenu>

class QWidget;

namespace ordelo {

// A top-level menu of a window, owned by owner; not yet on any bar.
QMenu *addMenu(QWidget *owner, const char *name, const char *caption);

// A submenu at the end of parent, owned by it.
QMenu *addSubMenu(QMenu *parent, const char *name, const char *caption);

// An item at the end of menu. The shortcut text, when given, is shown beside the caption and
// read out as the item's key binding; the window handles the key itself.
QAction *addItem(QMenu *menu, const char *name, const char *caption,
                 const char *shortcut = nullptr);

QAction *addSeparator(QMenu *menu, const char *name);

// The handler of form run so that no error crosses the event loop.
template <class Form> std::function<void()> guardedSlot(Form *form, void (Form::*handler)())
{
    return [form, handler] { guarded(form, [&] { (form->*handler)(); }); };
}

template <class Form> void bind(Form *form, QAction *action, void (Form::*handler)())
{
    QObject::connect(action, &QAction::triggered, form, guardedSlot(form, handler));
}

// How an item shows a check mark.
enum class Check {
    None,
    // Starts checked; the mark flips with the trigger and the handler follows it.
    Flips,
    // Starts clear; the handler inverts the mark itself, so Qt's own flip is undone first.
    Toggled,
};

// One line of a menu's design: the member it fills, its object name, caption, shortcut text,
// handler and check mark. A caption of "-" is a separator; a QMenu member is a submenu whose
// items come from its own table.
template <class Form> struct MenuRow {
    std::variant<QAction * Form::*, QMenu * Form::*> member;
    const char *name = nullptr;
    const char *caption = nullptr;
    const char *shortcut = nullptr;
    void (Form::*handler)() = nullptr;
    Check check = Check::None;
};

template <class Form> void addToggle(Form *form, QAction *action, void (Form::*handler)())
{
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, form, [form, action, handler] {
        action->setChecked(!action->isChecked());
        guarded(form, [&] { (form->*handler)(); });
    });
}

// Fills menu with the rows in their order, setting each row's member of form.
template <class Form>
void addRows(Form *form, QMenu *menu, std::initializer_list<MenuRow<Form>> rows)
{
    for (const MenuRow<Form> &row : rows) {
        if (const auto *submenu = std::get_if<QMenu * Form::*>(&row.member)) {
            form->**submenu = addSubMenu(menu, row.name, row.caption);
            continue;
        }
        QAction *Form::*member = std::get<QAction * Form::*>(row.member);
        if (std::string_view(row.caption) == "-") {
            form->*member = addSeparator(menu, row.name);
            continue;
        }
        QAction *action = addItem(menu, row.name, row.caption, row.shortcut);
        form->*member = action;
        if (row.check == Check::Toggled) {
            addToggle(form, action, row.handler);
            continue;
        }
        if (row.check == Check::Flips) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (row.handler) {
            bind(form, action, row.handler);
        }
    }
}

} // namespace ordelo
