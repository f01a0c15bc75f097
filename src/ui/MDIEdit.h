#pragma once

#include "core/journal/journal.h"
#include "core/text/document.h"
#include "core/text_format.h"
#include "ui/MenuMerge.h"
#include "ui/Platform.h"

#include <memory>
#include <vector>

#include <QMdiSubWindow>

class QAction;
class QKeyEvent;
class QMenu;
class TFrameForm;

namespace ordelo {
class DocumentJournal;
class TextView;
} // namespace ordelo

// A document window: one plain-text file in an editor, with its own menus.
class TEditForm final : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TEditForm(TFrameForm *frame);
    ~TEditForm() override;
    Q_DISABLE_COPY_MOVE(TEditForm)

    ordelo::TextView *Editor = nullptr;

    // The file's full path as people read it (see readablePath), or exactly "Untitled" while the
    // document has none.  What is opened and written is filePath().
    QString FileName;

    QMenu *File1 = nullptr;
    QAction *New1 = nullptr;
    QAction *Open1 = nullptr;
    QAction *Close1 = nullptr;
    QAction *Save1 = nullptr;
    QAction *Saveas1 = nullptr;
    QAction *Print1 = nullptr;
    QAction *Printersetup1 = nullptr;
    QAction *N2 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *Edit1 = nullptr;
    QAction *Cut1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *Paste1 = nullptr;
    QAction *Delete1 = nullptr;
    QAction *N3 = nullptr;
    QAction *Selectall1 = nullptr;
    QMenu *Character1 = nullptr;
    QAction *Wordwrap1 = nullptr;
    QAction *N5 = nullptr;
    QAction *Font1 = nullptr;

    QMenu *PopupMenu1 = nullptr;
    QAction *Cut2 = nullptr;
    QAction *Copy2 = nullptr;
    QAction *Paste2 = nullptr;
    QAction *Delete2 = nullptr;
    QAction *N1 = nullptr;
    QAction *Selectall2 = nullptr;

    // The save dialog's memory for this window: last path and filter.
    ordelo::FileDialogState SaveFileDialog;

    // Loads the file at path (the system's bytes), replacing the text; throws when it cannot be
    // read.  The path by its readable name is taken as pathBytes says.
    void LoadFile(const QByteArray &path);
    void LoadFile(const QString &path);

    // The file's path as the system's bytes, the ones it was opened or chosen by; empty while the
    // document has none.
    QByteArray filePath() const;

    // The whole text with CR LF line breaks, and replacing it (the modified flag is left alone);
    // an 8-bit document refuses a text with a character no byte stands for, and any document
    // one whose bytes the system's memory would not hold.
    QString text() const;
    [[nodiscard]] bool setText(const QString &text);
    // Replaces the text with one already in the document's bytes (a run's result).
    void setBuffer(ordelo::core::TextBuffer buffer);

    // What the window shows and edits.
    ordelo::core::Document &document() { return *m_document; }
    const ordelo::core::Document &document() const { return *m_document; }

    // How the text is read and written: decided by the load or by the buffer a run's result
    // brings; it stays for the window's life.
    ordelo::core::TextKind textKind() const { return m_document->kind(); }

    // The caption: the file-name part of FileName, or "Untitled".
    QString caption() const { return m_caption; }
    void setCaption(const QString &caption);

    bool isModified() const;
    void setModified(bool modified);

    // The journal of the document's unsaved edits.
    ordelo::DocumentJournal &journal() { return *m_journal; }
    // A text rebuilt from a journal fills the window as a changed document, under path (the
    // system's bytes) or Untitled for none; its own journal starts over base (baseSize bytes).
    void restore(ordelo::core::TextBuffer buffer, const QByteArray &path,
                 ordelo::core::journal::Base base, std::uint64_t baseSize);
    // The program ends: a journal of changes the user did not let go is synced for next time.
    void programEnds();

    // The top-level menus with their group numbers, for the frame's menu bar.
    std::vector<ordelo::GroupedMenu<QMenu *>> menus() const;

    // Handlers.
    void FormCreate();
    void FormClose();
    void FormCloseQuery(bool &canClose);
    void FormKeyDown(int key);
    void New1Click();
    void Open1Click();
    void Close1Click();
    void Save1Click();
    void Saveas1Click();
    void Print1Click();
    void Printersetup1Click();
    void Exit1Click();
    void Edit1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void Delete1Click();
    void Selectall1Click();
    void Wordwrap1Click();
    void Font1Click();

    // The caption for a path: the part after the last separator.
    static QString captionOf(const QString &path);

signals:
    // The window agreed to close and is on its way out; the frame no longer counts it.
    void closed();
    void captionChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildEditor();
    void buildMenus();
    void buildPopupMenu();
    bool save();
    bool saveAs();
    // Binds the window to the file at path: its bytes, FileName and the caption.
    void setPath(const QByteArray &path);
    // Key and mouse handling, in MDIEditInput.cpp.
    bool editorKeyEvent(QKeyEvent *event);
    bool editShortcut(QAction *item);
    void showPopup(const QPoint &position);
    bool editorViewportEvent(QEvent *event);

    TFrameForm *m_frame = nullptr;
    // Set once the window agreed to close, so a second close asks nothing again.
    bool m_closing = false;
    // The load failed with something at the name, so Save asks for a name.
    bool m_unreadFile = false;
    // The window has said why its 8-bit text refuses a character; a beep says it after that.
    bool m_toldNoByte = false;
    // The bytes FileName was made from; they stand for the file while FileName reads as them.
    QByteArray m_path;
    QString m_caption;
    // Made before the editor, which shows it, and given up only after the editor is gone.
    std::unique_ptr<ordelo::core::Document> m_document;
    // Listens to the document, so it goes before it.
    std::unique_ptr<ordelo::DocumentJournal> m_journal;
};
