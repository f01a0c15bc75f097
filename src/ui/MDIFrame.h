#pragma once

#include "ui/DocumentList.h"
#include "ui/MenuMerge.h"
#include "ui/Platform.h"

#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArrayList>
#include <QList>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QFrame;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
// Qt keeps its destructor private on purpose; the check would blame this declaration for it.
class QSessionManager; // NOLINT(cppcoreguidelines-virtual-class-destructor)

namespace ordelo {
class SpeedButton;
class StatusBar;
} // namespace ordelo

class TEditForm;
class TFrameForm;

// The one frame window; set at the start of its construction.
extern TFrameForm *FrameForm;

// The letter limit of the Cypher, one for the whole program.
extern std::int32_t LetterLimit;

// Set by the Cancel command, read by a running Cypher at its checkpoints.
extern bool CancelRequested;

// The frame window: menus, toolbar, the document area and the status bar.
class TFrameForm final : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrameForm(QWidget *parent = nullptr);
    ~TFrameForm() override;
    Q_DISABLE_COPY_MOVE(TFrameForm)

    // Menus and their items.
    QMenu *File1 = nullptr;
    QAction *New1 = nullptr;
    QAction *Open1 = nullptr;
    QAction *N1 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *Window1 = nullptr;
    QAction *Tile1 = nullptr;
    QAction *Cascade1 = nullptr;
    QAction *Arrangeicons1 = nullptr;
    QMenu *Cypher1 = nullptr;
    QAction *Execute1 = nullptr;
    QMenu *Options1 = nullptr;
    QMenu *IgnoreVowels1 = nullptr;
    QAction *Keepfirstvowel1 = nullptr;
    QAction *SkipAll1 = nullptr;
    QAction *Number1 = nullptr;
    QMenu *Help1 = nullptr;
    QAction *About1 = nullptr;

    // The open dialog's memory: last path and filter, one for the program.
    ordelo::FileDialogState OpenFileDialog;

    // Toolbar and status bar.
    QWidget *Panel1 = nullptr;
    QFrame *Bevel1 = nullptr;
    ordelo::SpeedButton *SpeedButton1 = nullptr;
    ordelo::SpeedButton *SpeedButton2 = nullptr;
    ordelo::SpeedButton *SpeedButton3 = nullptr;
    ordelo::SpeedButton *SpeedButton4 = nullptr;
    ordelo::SpeedButton *SpeedButton5 = nullptr;
    ordelo::SpeedButton *SpeedButton6 = nullptr;
    ordelo::SpeedButton *SpeedButton7 = nullptr;
    ordelo::StatusBar *StatusBar1 = nullptr;
    QMdiArea *ClientArea = nullptr;

    // Handlers.
    void FormCreate();
    void Exit1Click();
    void New1Click();
    void Open1Click();
    void Tile1Click();
    void Cascade1Click();
    void Arrangeicons1Click();
    void Execute1Click();
    void Number1Click();
    void About1Click();
    void SpeedButton4Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void Keepfirstvowel1Click();
    void SkipAll1Click();

    // Documents: the frame owns the windows and alone keeps the list of the open ones; a window
    // only signals that it closed.
    TEditForm *activeDocument() const;
    int documentCount() const;
    QList<TEditForm *> documentsByRecentUse() const;
    TEditForm *createDocument();

    // Opens path (the system's bytes) in a new document window, as the command line does; by its
    // readable name, as Open does once its dialog has chosen it (see pathBytes).
    void openPath(const QByteArray &path);
    void openPath(const QString &path);

    // Opens every dropped file once the drop itself has finished.
    void openDroppedFiles(const QByteArrayList &paths);
    void setDocumentButtonsEnabled(bool enabled);

    // Asks every document's close question, most recently active first; false at a refusal.
    bool closeQueryAll();
    // Hands the end to the program's end handler, once.
    void end();

    // True once the end of the program was agreed.
    bool endRequested() const { return m_endRequested; }

    // What agreeing to end does; quits the event loop unless a test says otherwise.
    void setEndHandler(std::function<void()> handler) { m_endHandler = std::move(handler); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildMenus();
    void buildToolbar();
    void buildShortcuts();
    // The menus shown on the bar, rebuilt when the active document changes.
    void rebuildMenuBar();
    void rebuildWindowMenu();
    void refreshShownWindowMenu();
    void documentAdded(TEditForm *document);
    void documentGone(const QObject *window);
    void documentActivated(QMdiSubWindow *window);
    void commitData(QSessionManager &manager);

    std::vector<ordelo::GroupedMenu<QMenu *>> m_menus;
    ordelo::DocumentList m_documents;
    QList<QAction *> m_windowItems;
    // Only compared, never used: it may be part way through its destruction.
    QPointer<QObject> m_barDocument;
    bool m_endRequested = false;
    std::function<void()> m_endHandler;
};
