#include "MDIEdit.h"

#include "BusyCursor.h"
#include "DocumentFile.h"
#include "EditorWidget.h"
#include "ErrorReport.h"
#include "MDIFrame.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageRanges>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintEngine>
#include <QPrinter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

using ordelo::guarded;

namespace {

const QString kUntitled = QStringLiteral("Untitled");

QAction *addItem(QMenu *menu, const char *name, const char *caption, const char *shortcut = nullptr)
{
    QAction *action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    if (shortcut) {
        // Shown beside the caption and read out as the item's key binding. The window itself
        // handles the key; bound to the menu, which never has the focus, the action never
        // takes the key from the editor.
        action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    return action;
}

QAction *addSeparator(QMenu *menu, const char *name)
{
    QAction *separator = menu->addSeparator();
    separator->setObjectName(QString::fromLatin1(name));
    return separator;
}

QMenu *addMenu(QWidget *owner, const char *name, const char *caption)
{
    auto *menu = new QMenu(QString::fromUtf8(caption), owner);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    return menu;
}

// The text's colour in every state of the window; a selection out of focus stays invisible.
void setTextColor(QPlainTextEdit &editor, const QColor &color)
{
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, color);
    editor.setPalette(palette);
}

// Whatever range a dialog let through, the job is the whole text.
void printWholeText(QPrinter &printer)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    // A range the dialog handed to the print server, as Qt's CUPS job options (key, value...).
    QPrintEngine *engine = printer.printEngine();
    const auto cupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    QStringList options = engine->property(cupsOptions).toStringList();
    bool changed = false;
    for (qsizetype i = 0; i + 1 < options.size();) {
        if (options.at(i) == QLatin1String("page-ranges") ||
            options.at(i) == QLatin1String("page-set")) {
            options.remove(i, 2);
            changed = true;
        } else {
            i += 2;
        }
    }
    if (changed) {
        engine->setProperty(cupsOptions, options);
    }
}

// Paragraphs from this length up cost noticeable time to take apart again at every paint.
constexpr int kLongParagraph = 1 << 16;

void keepLongParagraph(const QTextBlock &block)
{
    if (block.length() >= kLongParagraph) {
        block.layout()->setCacheEnabled(true);
    }
}

void keepLongParagraphLayouts(const QTextDocument &document, int from, int added)
{
    // A paragraph of at least kLongParagraph characters holds a multiple of that length or
    // one end of the change, so looking there finds every one without visiting each paragraph.
    keepLongParagraph(document.findBlock(from));
    for (int at = (from / kLongParagraph + 1) * kLongParagraph; at < from + added;
         at += kLongParagraph) {
        keepLongParagraph(document.findBlock(at));
    }
    keepLongParagraph(document.findBlock(from + added));
}

} // namespace

TEditForm::TEditForm(TFrameForm *frame) : QMdiSubWindow(nullptr), m_frame(frame)
{
    setObjectName(QStringLiteral("EditForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setCaption(kUntitled);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    FileName = kUntitled;
    buildEditor();
    buildMenus();
    buildPopupMenu();
    // The frame owns the window keys; the system menu's own copies would make Ctrl+F4
    // ambiguous and add keys of their own (Ctrl+W).
    if (QMenu *system = systemMenu()) {
        for (QAction *item : system->actions()) {
            item->setShortcuts({});
        }
    }
}

TEditForm::~TEditForm()
{
    // Told while this is still a whole document window, so the frame can let go of it safely.
    m_closing = true;
    emit destroying(this);
}

void TEditForm::buildEditor()
{
    Editor = new EditorWidget(this);
    Editor->setFrameShape(QFrame::NoFrame);
    Editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Editor->setTabChangesFocus(true);
    // The selection is not shown while the editor lacks the focus.
    QPalette palette = Editor->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    Editor->setPalette(palette);
    // A long paragraph keeps its layout data: otherwise every paint throws it away and every
    // caret blink rebuilds it for the whole paragraph, and the program never goes idle.
    connect(Editor->document(), &QTextDocument::contentsChange, this,
            [document = Editor->document()](int from, int, int added) {
                keepLongParagraphLayouts(*document, from, added);
            });
    // The pop-up menu is ours: opened on release of the right button or by the menu key.
    Editor->installEventFilter(this);
    Editor->viewport()->installEventFilter(this);
    Editor->setAccessibleName(m_caption);
    setWidget(Editor);
    resize(435, 308);
}

void TEditForm::bind(QAction *action, void (TEditForm::*handler)())
{
    connect(action, &QAction::triggered, this,
            [this, handler] { guarded(this, [&] { (this->*handler)(); }); });
}

void TEditForm::buildMenus()
{
    File1 = addMenu(this, "File1", "&File");
    New1 = addItem(File1, "New1", "&New");
    Open1 = addItem(File1, "Open1", "&Open...");
    Close1 = addItem(File1, "Close1", "&Close");
    Save1 = addItem(File1, "Save1", "&Save");
    Saveas1 = addItem(File1, "Saveas1", "Save &as...");
    Print1 = addItem(File1, "Print1", "&Print");
    Printersetup1 = addItem(File1, "Printersetup1", "Printer setup...");
    N2 = addSeparator(File1, "N2");
    Exit1 = addItem(File1, "Exit1", "E&xit");

    Edit1 = addMenu(this, "Edit1", "&Edit");
    Cut1 = addItem(Edit1, "Cut1", "Cu&t", "Ctrl+X");
    Copy1 = addItem(Edit1, "Copy1", "&Copy", "Ctrl+C");
    Paste1 = addItem(Edit1, "Paste1", "&Paste", "Ctrl+V");
    Delete1 = addItem(Edit1, "Delete1", "De&lete", "Ctrl+D");
    N3 = addSeparator(Edit1, "N3");
    Selectall1 = addItem(Edit1, "Selectall1", "Select &all", "Ctrl+A");
    connect(Edit1, &QMenu::aboutToShow, this, [this] { guarded(this, [this] { Edit1Click(); }); });

    Character1 = addMenu(this, "Character1", "&Options");
    Wordwrap1 = addItem(Character1, "Wordwrap1", "&Word wrap");
    Wordwrap1->setCheckable(true);
    Wordwrap1->setChecked(true);
    N5 = addSeparator(Character1, "N5");
    Font1 = addItem(Character1, "Font1", "&Font...");

    bind(New1, &TEditForm::New1Click);
    bind(Open1, &TEditForm::Open1Click);
    bind(Close1, &TEditForm::Close1Click);
    bind(Save1, &TEditForm::Save1Click);
    bind(Saveas1, &TEditForm::Saveas1Click);
    bind(Print1, &TEditForm::Print1Click);
    bind(Printersetup1, &TEditForm::Printersetup1Click);
    bind(Exit1, &TEditForm::Exit1Click);
    bind(Cut1, &TEditForm::Cut1Click);
    bind(Copy1, &TEditForm::Copy1Click);
    bind(Paste1, &TEditForm::Paste1Click);
    bind(Delete1, &TEditForm::Delete1Click);
    bind(Selectall1, &TEditForm::Selectall1Click);
    bind(Font1, &TEditForm::Font1Click);
    // The check mark flips with the trigger; the handler sets the editor to match it.
    bind(Wordwrap1, &TEditForm::Wordwrap1Click);
}

void TEditForm::buildPopupMenu()
{
    PopupMenu1 = addMenu(this, "PopupMenu1", "");
    Cut2 = addItem(PopupMenu1, "Cut2", "Cu&t");
    Copy2 = addItem(PopupMenu1, "Copy2", "&Copy");
    Paste2 = addItem(PopupMenu1, "Paste2", "&Paste");
    Delete2 = addItem(PopupMenu1, "Delete2", "&Delete");
    N1 = addSeparator(PopupMenu1, "N1");
    Selectall2 = addItem(PopupMenu1, "Selectall2", "Select &all");
    bind(Cut2, &TEditForm::Cut1Click);
    bind(Copy2, &TEditForm::Copy1Click);
    bind(Paste2, &TEditForm::Paste1Click);
    bind(Delete2, &TEditForm::Delete1Click);
    bind(Selectall2, &TEditForm::Selectall1Click);
}

std::vector<ordelo::GroupedMenu<QMenu *>> TEditForm::menus() const
{
    return {{0, File1}, {1, Edit1}, {1, Character1}};
}

QString TEditForm::captionOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void TEditForm::setCaption(const QString &caption)
{
    m_caption = caption;
    if (Editor) {
        Editor->setAccessibleName(caption);
    }
    // A file name may hold "[*]", which Qt would otherwise take for its modified marker.
    QString title = caption;
    setWindowTitle(title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    emit captionChanged();
}

QString TEditForm::text() const
{
    return ordelo::documentText(*Editor->document());
}

void TEditForm::setText(QString text)
{
    const bool modified = isModified();
    fill(std::move(text));
    setModified(modified);
}

void TEditForm::fill(QString text)
{
    // The bar is shown before the text goes in: appearing afterwards it would narrow the
    // viewport and lay out every line again. "As needed" hides it again if the text fits.
    const Qt::ScrollBarPolicy policy = Editor->verticalScrollBarPolicy();
    Editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Editor->setPlainText(text);
    Editor->setVerticalScrollBarPolicy(policy);
}

bool TEditForm::isModified() const
{
    return Editor->document()->isModified();
}

void TEditForm::setModified(bool modified)
{
    Editor->document()->setModified(modified);
}

void TEditForm::FormCreate()
{
    FileName = kUntitled;
    m_frame->setDocumentButtonsEnabled(true);
}

void TEditForm::FormClose()
{
    // This window still counts, so a count of one means it is the last; windows already closed
    // but not yet freed do not, or the buttons would stay enabled with nothing open.
    if (m_frame->documentsByRecentUse().size() == 1) {
        m_frame->setDocumentButtonsEnabled(false);
    }
}

void TEditForm::LoadFile(const QString &path)
{
    FileName = path;
    setCaption(captionOf(path));
    const ordelo::BusyCursor busy;
    QString text;
    try {
        // The file's bytes are released before the editor builds its document.
        text = ordelo::decodeDocument(ordelo::readDocumentFile(path), m_textKind);
    } catch (...) {
        // The window is empty, not the file: a plain Save must not write that over it.
        m_unreadFile = QFileInfo::exists(path);
        throw;
    }
    fill(std::move(text));
    QTextCursor start(Editor->document());
    Editor->setTextCursor(start);
    setModified(false);
}

void TEditForm::closeEvent(QCloseEvent *event)
{
    if (m_closing) {
        QMdiSubWindow::closeEvent(event);
        return;
    }
    bool canClose = true;
    if (!guarded(this, [&] { FormCloseQuery(canClose); }) || !canClose) {
        event->ignore();
        return;
    }
    guarded(this, [this] { FormClose(); });
    m_closing = true;
    // Hiding a window that holds the focus makes Qt search every open window's widgets for a
    // successor; without the focus, the area simply activates the next window.
    Editor->clearFocus();
    QMdiSubWindow::closeEvent(event);
    if (m_frame) {
        m_frame->rebuildMenuBar();
    }
}

void TEditForm::FormCloseQuery(bool &canClose)
{
    if (!isModified()) {
        return;
    }
    const ordelo::ConfirmAnswer answer = ordelo::platform().confirm(
        this, QStringLiteral("Confirm"), QStringLiteral("Save changes to %1?").arg(FileName));
    switch (answer) {
    case ordelo::ConfirmAnswer::Cancel:
        canClose = false;
        break;
    case ordelo::ConfirmAnswer::Yes:
        // A save whose dialog was cancelled keeps the window, so the text is not lost.
        canClose = save();
        break;
    case ordelo::ConfirmAnswer::No:
        break;
    }
}

void TEditForm::New1Click()
{
    m_frame->New1Click();
}

void TEditForm::Open1Click()
{
    m_frame->Open1Click();
}

void TEditForm::Close1Click()
{
    close();
}

void TEditForm::Exit1Click()
{
    m_frame->Exit1Click();
}

void TEditForm::Save1Click()
{
    save();
}

void TEditForm::Saveas1Click()
{
    saveAs();
}

bool TEditForm::save()
{
    if (FileName == kUntitled || m_unreadFile) {
        return saveAs();
    }
    const ordelo::BusyCursor busy;
    ordelo::DocumentBytes bytes(*Editor->document(), FileName, m_textKind);
    ordelo::writeDocumentFile(FileName, bytes);
    setModified(false);
    return true;
}

bool TEditForm::saveAs()
{
    ordelo::FileDialogState choice = SaveFileDialog;
    choice.path = FileName;
    if (!ordelo::platform().saveFile(this, TFrameForm::fileFilters(), choice)) {
        return false;
    }
    SaveFileDialog = choice;
    // A name chosen in the dialog is written, whatever the window failed to read before.
    m_unreadFile = false;
    FileName = choice.path;
    setCaption(captionOf(FileName));
    return save();
}

void TEditForm::Edit1Click()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    Paste1->setEnabled(data && data->hasText());
    Paste2->setEnabled(Paste1->isEnabled());
    const bool selected = Editor->textCursor().hasSelection();
    for (QAction *item : {Cut1, Cut2, Copy1, Copy2, Delete1, Delete2}) {
        item->setEnabled(selected);
    }
}

void TEditForm::showPopup(const QPoint &position)
{
    guarded(this, [this] { Edit1Click(); });
    PopupMenu1->popup(Editor->mapToGlobal(position));
}

void TEditForm::Cut1Click()
{
    Editor->cut();
}

void TEditForm::Copy1Click()
{
    Editor->copy();
}

void TEditForm::Paste1Click()
{
    // The editor's paste takes the text the way a drop or the middle button does.
    Editor->paste();
}

void TEditForm::Delete1Click()
{
    QTextCursor cursor = Editor->textCursor();
    if (cursor.hasSelection()) {
        cursor.removeSelectedText();
        Editor->setTextCursor(cursor);
    }
}

void TEditForm::Selectall1Click()
{
    Editor->selectAll();
}

void TEditForm::Wordwrap1Click()
{
    const bool wrap = Editor->lineWrapMode() == QPlainTextEdit::NoWrap;
    Editor->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    Editor->setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    Wordwrap1->setChecked(wrap);
}

void TEditForm::Font1Click()
{
    const ordelo::FontChoice current{Editor->font(), Editor->palette().color(QPalette::Text)};
    if (const std::optional<ordelo::FontChoice> chosen =
            ordelo::platform().chooseFont(this, current)) {
        Editor->setFont(chosen->font);
        setTextColor(*Editor, chosen->color);
    }
}

void TEditForm::Print1Click()
{
    if (!ordelo::platform().hasPrinter()) {
        throw ordelo::Error(QStringLiteral("There is no default printer currently selected"));
    }
    QPrinter &printer = m_frame->printer();
    if (!ordelo::platform().printDialog(this, printer)) {
        return;
    }
    printWholeText(printer);
    printDocument(printer);
}

void TEditForm::Printersetup1Click()
{
    if (!ordelo::platform().hasPrinter()) {
        throw ordelo::Error(QStringLiteral("There is no default printer currently selected"));
    }
    ordelo::platform().pageSetupDialog(this, m_frame->printer());
}

void TEditForm::printDocument(QPrinter &printer)
{
    printer.setDocName(FileName.left(31));
    // The printable area: the printer's own margins and nothing added to them.
    printer.setFullPage(false);
    printer.setPageMargins(printer.pageLayout().minimumMargins(), printer.pageLayout().units());
    // Lay a copy out on the page: the editor's font, the whole printable area, no margins.
    std::unique_ptr<QTextDocument> copy(Editor->document()->clone());
    copy->setDocumentMargin(0);
    copy->setDefaultFont(Editor->font());
    // Paper gets black text unless the text carries a colour; the chosen one belongs to the font.
    const QColor color = Editor->palette().color(QPalette::Text);
    if (color != QColor(Qt::black)) {
        QTextCharFormat format;
        format.setForeground(color);
        QTextCursor all(copy.get());
        all.select(QTextCursor::Document);
        all.mergeCharFormat(format);
    }
    copy->documentLayout()->setPaintDevice(&printer);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    copy->setPageSize(page.size());
    copy->print(&printer);
}

void TEditForm::FormKeyDown(int key)
{
    if (key == Qt::Key_Escape) {
        m_frame->SpeedButton4Click();
        QCoreApplication::processEvents();
    }
}

bool TEditForm::editShortcut(int key)
{
    QAction *item = nullptr;
    switch (key) {
    case Qt::Key_X:
        item = Cut1;
        break;
    case Qt::Key_C:
        item = Copy1;
        break;
    case Qt::Key_V:
        item = Paste1;
        break;
    case Qt::Key_D:
        item = Delete1;
        break;
    case Qt::Key_A:
        item = Selectall1;
        break;
    default:
        return false;
    }
    // As a menu shortcut: the state update first, then the command only if its item allows it.
    guarded(this, [this] { Edit1Click(); });
    if (item->isEnabled()) {
        item->trigger();
    }
    return true;
}

bool TEditForm::editorViewportEvent(QEvent *event)
{
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
        event->type() == QEvent::Drop) {
        // Dropped files are opened, never pasted as their addresses; other text is the editor's.
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = TFrameForm::droppedFiles(drop->mimeData());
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
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        const bool editKey = keyEvent->modifiers() == Qt::ControlModifier &&
                             (keyEvent->key() == Qt::Key_X || keyEvent->key() == Qt::Key_C ||
                              keyEvent->key() == Qt::Key_V || keyEvent->key() == Qt::Key_D ||
                              keyEvent->key() == Qt::Key_A);
        if (event->type() == QEvent::ShortcutOverride) {
            if (editKey) {
                event->accept();
                return true;
            }
            return false;
        }
        if (editKey) {
            return editShortcut(keyEvent->key());
        }
        // Events run inside the handler may close and free this window and its editor.
        const QPointer<TEditForm> self(this);
        const QPointer<QObject> target(watched);
        guarded(this, [&] { FormKeyDown(keyEvent->key()); });
        if (!self || !target) {
            return true;
        }
    }
    return QMdiSubWindow::eventFilter(watched, event);
}
