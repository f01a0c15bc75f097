#include "ui/MDIEdit.h"

#include "core/safe_save.h"
#include "core/text/document_file.h"
#include "core/text/memory_rule.h"
#include "ui/BusyCursor.h"
#include "ui/DocumentFile.h"
#include "ui/DocumentJournal.h"
#include "ui/DocumentSave.h"
#include "ui/ErrorReport.h"
#include "ui/FilePath.h"
#include "ui/FormBuilder.h"
#include "ui/MDIFrame.h"
#include "ui/MemoryCosts.h"
#include "ui/Platform.h"
#include "ui/Printing.h"
#include "ui/Texts.h"
#include "ui/view/TextView.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QPalette>
#include <QPrinter>

using ordelo::guarded;

namespace {

// The text's colour in every state of the window; a selection out of focus stays invisible.
void setTextColor(QWidget &editor, const QColor &color)
{
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, color);
    editor.setPalette(palette);
}

} // namespace

TEditForm::TEditForm(TFrameForm *frame)
    : QMdiSubWindow(nullptr), m_frame(frame),
      m_document(std::make_unique<ordelo::core::Document>()),
      m_journal(std::make_unique<ordelo::DocumentJournal>(*m_document))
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
    // The editor listens to the document, so it goes first; this window no longer watches it
    // while it does, being half gone itself.
    ordelo::TextView *editor = Editor;
    Editor = nullptr;
    editor->viewport()->removeEventFilter(this);
    editor->removeEventFilter(this);
    delete editor;
}

void TEditForm::buildEditor()
{
    Editor = new ordelo::TextView(*m_document, this);
    // Queued: a refusal can come in the middle of a drag or a drop, which the box must not
    // interrupt.
    connect(
        Editor, &ordelo::TextView::memoryShort, this,
        [this](ordelo::TextView::MemoryUse use) {
            ordelo::reportError(this, use == ordelo::TextView::MemoryUse::Copy
                                          ? ordelo::noMemoryToCopyText()
                                          : ordelo::noMemoryToInsertText());
        },
        Qt::QueuedConnection);
    connect(
        Editor, &ordelo::TextView::characterRefused, this,
        [this](const QString &character) {
            if (!m_toldNoByte) {
                m_toldNoByte = true;
                ordelo::platform().showMessage(this, QString::fromLatin1(ordelo::kAppTitle),
                                               ordelo::noByteForCharacterText(character));
            }
        },
        Qt::QueuedConnection);
    Editor->setFrameShape(QFrame::NoFrame);
    Editor->setFont(ordelo::designFont());
    Editor->setWordWrap(true);
    // The selection is not shown while the editor lacks the focus.
    QPalette palette = Editor->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Inactive, QPalette::Base));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Inactive, QPalette::Text));
    Editor->setPalette(palette);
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
    m_journal->setCaption(caption);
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
    return ordelo::documentText(m_document->text());
}

bool TEditForm::setText(const QString &text)
{
    if (!ordelo::core::memoryHolds(static_cast<std::uint64_t>(text.size()) *
                                   ordelo::kWholeTextBytesPerUnit)) {
        return false;
    }
    std::optional<std::string> bytes = ordelo::encodeText(text, textKind());
    if (!bytes) {
        return false;
    }
    ordelo::core::TextBuffer buffer = ordelo::core::TextBuffer::copyOf(*bytes, textKind());
    bytes.reset();
    setBuffer(std::move(buffer));
    return true;
}

void TEditForm::setBuffer(ordelo::core::TextBuffer buffer)
{
    const ordelo::BusyCursor busy;
    m_document->replaceAll(std::move(buffer));
}

bool TEditForm::isModified() const
{
    return m_document->modified();
}

void TEditForm::setModified(bool modified)
{
    m_document->setModified(modified);
}

void TEditForm::restore(ordelo::core::TextBuffer buffer, const QByteArray &path,
                        ordelo::core::journal::Base base, std::uint64_t baseSize)
{
    if (!path.isEmpty()) {
        setPath(path);
    }
    setBuffer(std::move(buffer));
    m_journal->recovered(std::move(base), baseSize);
    setModified(true);
}

void TEditForm::programEnds()
{
    m_journal->programEnds();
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

void TEditForm::LoadFile(const QByteArray &path)
{
    setPath(path);
    const ordelo::BusyCursor busy;
    std::uint64_t droppedNul = 0;
    try {
        m_document->load(ordelo::readDocumentFile(path, &droppedNul));
    } catch (...) {
        // The window is empty, not the file: a plain Save must not write that over whatever is
        // at the name, be it a link the system would not follow or one to nothing.
        m_unreadFile = !ordelo::core::nameIsFree(path.toStdString());
        throw;
    }
    m_journal->readFrom(path);
    Editor->setSelection(0, 0);
    // In a UTF-16 file a zero byte is half of a character: a U+0000 left out is two of them.
    if (ordelo::core::isUtf16Kind(textKind())) {
        droppedNul *= 2;
    }
    if (droppedNul > 0) {
        // Queued: the box comes over the window with its text, once whatever opened it (a drop,
        // the command line, a dialog) is done.
        QMetaObject::invokeMethod(
            this,
            [this, message = ordelo::droppedZeroBytesText(FileName, droppedNul)] {
                ordelo::reportError(this, message);
            },
            Qt::QueuedConnection);
    }
}

void TEditForm::LoadFile(const QString &path)
{
    LoadFile(ordelo::pathBytes(path));
}

QByteArray TEditForm::filePath() const
{
    // FileName may be set directly; then it is the name to go by, read as a dialog's choice.
    if (ordelo::readablePath(m_path) == FileName) {
        return m_path;
    }
    return FileName == ordelo::untitledName() ? QByteArray() : ordelo::pathBytes(FileName);
}

void TEditForm::setPath(const QByteArray &path)
{
    m_path = path;
    FileName = ordelo::readablePath(path);
    setCaption(captionOf(FileName));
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
    m_journal->closing();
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
        m_journal->letGo();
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
    const QByteArray path = filePath();
    if (path.isEmpty() || m_unreadFile) {
        return saveAs();
    }
    const ordelo::BusyCursor busy;
    ordelo::saveDocumentFile(path, m_document->snapshot());
    m_document->sealUndoStep();
    setModified(false);
    m_journal->savedTo(path);
    return true;
}

bool TEditForm::saveAs()
{
    ordelo::FileDialogState choice = SaveFileDialog;
    choice.path = FileName;
    if (!ordelo::platform().saveFile(this, ordelo::fileFilters(), choice)) {
        return false;
    }
    const QByteArray path = ordelo::pathBytes(choice.path);
    SaveFileDialog = choice;
    // A name chosen in the dialog is written, whatever the window failed to read before.
    m_unreadFile = false;
    setPath(path);
    return save();
}

void TEditForm::Edit1Click()
{
    Paste1->setEnabled(Editor->canPaste());
    Paste2->setEnabled(Paste1->isEnabled());
    const bool selected = Editor->hasSelection();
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
    Editor->removeSelectedText();
}

void TEditForm::Selectall1Click()
{
    Editor->selectAll();
}

void TEditForm::Wordwrap1Click()
{
    const bool wrap = !Editor->wordWrap();
    Editor->setWordWrap(wrap);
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
    ordelo::requirePrinter();
    QPrinter &printer = ordelo::printer();
    if (ordelo::platform().printDialog(this, printer)) {
        ordelo::printSnapshot(printer, m_document->text(), Editor->font(),
                              Editor->palette().color(QPalette::Text), FileName);
    }
}

void TEditForm::Printersetup1Click()
{
    ordelo::requirePrinter();
    ordelo::platform().pageSetupDialog(this, ordelo::printer());
}
