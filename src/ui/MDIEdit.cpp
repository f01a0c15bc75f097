#include "ui/MDIEdit.h"

#include "ui/BusyCursor.h"
#include "ui/DocumentFile.h"
#include "ui/DocumentSave.h"
#include "ui/EditorWidget.h"
#include "ui/ErrorReport.h"
#include "ui/FormBuilder.h"
#include "ui/Heap.h"
#include "ui/MDIFrame.h"
#include "ui/Printing.h"
#include "ui/Texts.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

using ordelo::guarded;

namespace {

// The text's colour in every state of the window; a selection out of focus stays invisible.
void setTextColor(QPlainTextEdit &editor, const QColor &color)
{
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, color);
    editor.setPalette(palette);
}

// Without shaping a layout costs half as much, which after each letter typed into one long
// paragraph is the whole wait; text that reads the same without it (see readsWithoutShaping)
// loses only ligatures and contextual forms that plain text has no use for.
QFont editorFont(QFont font, bool plainGlyphs)
{
    const int strategy = font.styleStrategy();
    font.setStyleStrategy(QFont::StyleStrategy(plainGlyphs ? strategy | QFont::PreferNoShaping
                                                           : strategy & ~QFont::PreferNoShaping));
    return font;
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
    setCaption(ordelo::untitledName());
    setFont(ordelo::designFont());
    FileName = ordelo::untitledName();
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
    // Once the editor and its document are gone too, their memory goes back to the system.
    const auto characters = static_cast<std::size_t>(Editor->document()->characterCount());
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QTimer::singleShot(0, application,
                           [characters] { ordelo::releaseFreeMemoryAfter(characters); });
    }
}

void TEditForm::buildEditor()
{
    Editor = new EditorWidget(this);
    Editor->setFrameShape(QFrame::NoFrame);
    Editor->setFont(editorFont(ordelo::designFont(), m_plainGlyphs));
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
            [this, document = Editor->document()](int from, int, int added) {
                keepLongParagraphLayouts(*document, from, added);
                textAdded(from, added);
            });
    // The pop-up menu is ours: opened on release of the right button or by the menu key.
    Editor->installEventFilter(this);
    Editor->viewport()->installEventFilter(this);
    Editor->setAccessibleName(m_caption);
    setWidget(Editor);
    resize(435, 308);
}

void TEditForm::buildMenus()
{
    using ordelo::addMenu;
    using ordelo::addRows;
    using ordelo::Check;
    using E = TEditForm;
    File1 = addMenu(this, "File1", "&File");
    addRows<E>(this, File1,
               {
                   {&E::New1, "New1", "&New", nullptr, &E::New1Click},
                   {&E::Open1, "Open1", "&Open...", nullptr, &E::Open1Click},
                   {&E::Close1, "Close1", "&Close", nullptr, &E::Close1Click},
                   {&E::Save1, "Save1", "&Save", nullptr, &E::Save1Click},
                   {&E::Saveas1, "Saveas1", "Save &as...", nullptr, &E::Saveas1Click},
                   {&E::Print1, "Print1", "&Print", nullptr, &E::Print1Click},
                   {&E::Printersetup1, "Printersetup1", "Printer setup...", nullptr,
                    &E::Printersetup1Click},
                   {&E::N2, "N2", "-"},
                   {&E::Exit1, "Exit1", "E&xit", nullptr, &E::Exit1Click},
               });

    Edit1 = addMenu(this, "Edit1", "&Edit");
    addRows<E>(this, Edit1,
               {
                   {&E::Cut1, "Cut1", "Cu&t", "Ctrl+X", &E::Cut1Click},
                   {&E::Copy1, "Copy1", "&Copy", "Ctrl+C", &E::Copy1Click},
                   {&E::Paste1, "Paste1", "&Paste", "Ctrl+V", &E::Paste1Click},
                   {&E::Delete1, "Delete1", "De&lete", "Ctrl+D", &E::Delete1Click},
                   {&E::N3, "N3", "-"},
                   {&E::Selectall1, "Selectall1", "Select &all", "Ctrl+A", &E::Selectall1Click},
               });
    connect(Edit1, &QMenu::aboutToShow, this, ordelo::guardedSlot(this, &E::Edit1Click));

    Character1 = addMenu(this, "Character1", "&Options");
    addRows<E>(
        this, Character1,
        {
            {&E::Wordwrap1, "Wordwrap1", "&Word wrap", nullptr, &E::Wordwrap1Click, Check::Flips},
            {&E::N5, "N5", "-"},
            {&E::Font1, "Font1", "&Font...", nullptr, &E::Font1Click},
        });
}

void TEditForm::buildPopupMenu()
{
    using E = TEditForm;
    PopupMenu1 = ordelo::addMenu(this, "PopupMenu1", "");
    ordelo::addRows<E>(
        this, PopupMenu1,
        {
            {&E::Cut2, "Cut2", "Cu&t", nullptr, &E::Cut1Click},
            {&E::Copy2, "Copy2", "&Copy", nullptr, &E::Copy1Click},
            {&E::Paste2, "Paste2", "&Paste", nullptr, &E::Paste1Click},
            {&E::Delete2, "Delete2", "&Delete", nullptr, &E::Delete1Click},
            {&E::N1, "N1", "-"},
            {&E::Selectall2, "Selectall2", "Select &all", nullptr, &E::Selectall1Click},
        });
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
    // Decided before the text goes in, so it is laid out once, in the font it keeps.
    setPlainGlyphs(ordelo::core::readsWithoutShaping(ordelo::utf16View(text)));
    m_filling = true;
    Editor->setPlainText(text);
    m_filling = false;
    Editor->setVerticalScrollBarPolicy(policy);
    const auto characters = static_cast<std::size_t>(text.size());
    text = QString();
    ordelo::releaseFreeMemoryAfter(characters);
}

void TEditForm::setPlainGlyphs(bool plain)
{
    m_plainGlyphs = plain;
    const QFont font = editorFont(Editor->font(), plain);
    if (font != Editor->font()) {
        Editor->setFont(font);
    }
}

void TEditForm::textAdded(int from, int added)
{
    if (!m_plainGlyphs || m_filling || added <= 0) {
        return;
    }
    QTextDocument *document = Editor->document();
    // The count may take in the paragraph end after the last character, which is no position.
    const int end = std::min(from + added, document->characterCount() - 1);
    QTextCursor range(document);
    range.setPosition(std::min(from, end));
    range.setPosition(end, QTextCursor::KeepAnchor);
    if (!ordelo::core::readsWithoutShaping(ordelo::utf16View(range.selectedText()))) {
        // The font changes once the edit is over: the document is still in the middle of it.
        m_plainGlyphs = false;
        QTimer::singleShot(0, this, [this] { setPlainGlyphs(false); });
    }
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
    FileName = ordelo::untitledName();
    m_frame->setDocumentButtonsEnabled(true);
}

void TEditForm::FormClose()
{
    // This window still counts, so a count of one means it is the last; windows already closed
    // but not yet freed do not, or the buttons would stay enabled with nothing open.
    if (m_frame->documentCount() == 1) {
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
    emit closed();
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
    if (FileName == ordelo::untitledName() || m_unreadFile) {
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
    if (!ordelo::platform().saveFile(this, ordelo::fileFilters(), choice)) {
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
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    Paste1->setEnabled(clipboard && clipboard->hasText());
    Paste2->setEnabled(Paste1->isEnabled());
    const bool selected = Editor->textCursor().hasSelection();
    for (QAction *item : {Cut1, Cut2, Copy1, Copy2, Delete1, Delete2}) {
        item->setEnabled(selected);
    }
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
        Editor->setFont(editorFont(chosen->font, m_plainGlyphs));
        setTextColor(*Editor, chosen->color);
    }
}

void TEditForm::Print1Click()
{
    ordelo::requirePrinter();
    QPrinter &printer = ordelo::printer();
    if (ordelo::platform().printDialog(this, printer)) {
        ordelo::printDocument(printer, *Editor, FileName);
    }
}

void TEditForm::Printersetup1Click()
{
    ordelo::requirePrinter();
    ordelo::platform().pageSetupDialog(this, ordelo::printer());
}
