// The document window's key and mouse handling: the Ctrl edit keys, Escape and the pop-up menu.
#include "ui/DroppedFiles.h"
#include "ui/ErrorReport.h"
#include "ui/MDIEdit.h"
#include "ui/MDIFrame.h"
#include "ui/view/TextView.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

using ordelo::guarded;

namespace {

// The Edit menu's keys. The window owns them, so the menu's state update runs before the
// command, as it would for the menu's own shortcut.
struct EditKey {
    int key;
    QAction *TEditForm::*item;
};

constexpr EditKey kEditKeys[] = {
    {Qt::Key_X, &TEditForm::Cut1},       {Qt::Key_C, &TEditForm::Copy1},
    {Qt::Key_V, &TEditForm::Paste1},     {Qt::Key_D, &TEditForm::Delete1},
    {Qt::Key_A, &TEditForm::Selectall1},
};

// The Edit menu item whose key this is, or nullptr.
QAction *editKeyItem(const TEditForm &form, const QKeyEvent &event)
{
    if (event.modifiers() != Qt::ControlModifier) {
        return nullptr;
    }
    for (const EditKey &editKey : kEditKeys) {
        if (event.key() == editKey.key) {
            return form.*editKey.item;
        }
    }
    return nullptr;
}

} // namespace

void TEditForm::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape) {
        m_frame->SpeedButton4Click();
        QCoreApplication::processEvents();
    }
}

bool TEditForm::editShortcut(QAction *item)
{
    // As a menu shortcut: the state update first, then the command only if its item allows it.
    guarded(this, [this] { Edit1Click(); });
    if (item->isEnabled()) {
        item->trigger();
    }
    return true;
}

void TEditForm::showPopup(const QPoint &position)
{
    guarded(this, [this] { Edit1Click(); });
    PopupMenu1->popup(Editor->mapToGlobal(position));
}

bool TEditForm::editorViewportEvent(QEvent *event)
{
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
        event->type() == QEvent::Drop) {
        // Dropped files are opened, never pasted as their addresses; other text is the editor's.
        auto *drop = static_cast<QDropEvent *>(event);
        const QByteArrayList paths = ordelo::droppedFiles(drop->mimeData());
        if (paths.isEmpty() || !m_frame) {
            return false;
        }
        drop->acceptProposedAction();
        if (event->type() == QEvent::Drop) {
            m_frame->openDroppedFiles(paths);
        }
        return true;
    }
    if (event->type() == QEvent::ContextMenu) {
        // The platform asks on the press; the menu waits for the release.
        return static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Mouse;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton) {
            showPopup(Editor->viewport()->mapTo(Editor, mouse->position().toPoint()));
            return true;
        }
    }
    return false;
}

bool TEditForm::editorKeyEvent(QKeyEvent *event)
{
    QAction *item = editKeyItem(*this, *event);
    if (event->type() == QEvent::ShortcutOverride) {
        if (item) {
            event->accept();
        }
        return item != nullptr;
    }
    if (item) {
        return editShortcut(item);
    }
    // Events run inside the handler may close and free this window and its editor.
    const QPointer<TEditForm> self(this);
    const QPointer<QObject> target(Editor);
    guarded(this, [&] { FormKeyDown(event->key()); });
    if (!self || !target) {
        return true;
    }
    return QMdiSubWindow::eventFilter(Editor, event);
}

bool TEditForm::eventFilter(QObject *watched, QEvent *event)
{
    if (Editor && watched == Editor->viewport()) {
        return editorViewportEvent(event) || QMdiSubWindow::eventFilter(watched, event);
    }
    if (watched != Editor) {
        return QMdiSubWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::ContextMenu) {
        // The keyboard's menu key opens the pop-up at the editor's top-left corner.
        if (static_cast<QContextMenuEvent *>(event)->reason() == QContextMenuEvent::Keyboard) {
            showPopup(QPoint(0, 0));
        }
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        return editorKeyEvent(static_cast<QKeyEvent *>(event));
    }
    return QMdiSubWindow::eventFilter(watched, event);
}
