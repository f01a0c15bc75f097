#include "MDIFrame.h"

#include "CypherRun.h"
#include "ErrorReport.h"
#include "MDIEdit.h"
#include "SpeedButton.h"
#include "StatusBar.h"
#include "WindowLayout.h"
#include "core/letter_limit.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QSessionManager>
#include <QShortcut>
#include <QUrl>
#include <QVBoxLayout>

TFrameForm *FrameForm = nullptr;
std::int32_t LetterLimit = 2;
bool CancelRequested = false;

using ordelo::guarded;

namespace {

QAction *addItem(QMenu *menu, const char *name, const char *caption)
{
    QAction *action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QMenu *addSubMenu(QWidget *owner, QMenu *parent, const char *name, const char *caption)
{
    auto *menu =
        new QMenu(QString::fromUtf8(caption), parent ? static_cast<QWidget *>(parent) : owner);
    menu->setObjectName(QString::fromLatin1(name));
    menu->menuAction()->setObjectName(QString::fromLatin1(name));
    if (parent) {
        parent->addMenu(menu);
    }
    return menu;
}

} // namespace

// The pictures live in this static library; the linker would otherwise drop them.
static void initResources()
{
    Q_INIT_RESOURCE(ordelo);
}

TFrameForm::TFrameForm(QWidget *parent) : QMainWindow(parent)
{
    FrameForm = this;
    initResources();
    setObjectName(QStringLiteral("FrameForm"));
    setWindowTitle(QString::fromLatin1(ordelo::kAppTitle));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setAcceptDrops(true);
    m_endHandler = [] { QCoreApplication::exit(0); };

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Panel1 = new ordelo::ToolPanel(central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(29);
    ClientArea = new QMdiArea(central);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    layout->addWidget(Panel1);
    layout->addWidget(ClientArea, 1);
    setCentralWidget(central);
    StatusBar1 = new ordelo::StatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);

    buildMenus();
    buildToolbar();
    buildShortcuts();
    rebuildMenuBar();

    connect(ClientArea, &QMdiArea::subWindowActivated, this, &TFrameForm::documentActivated);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &TFrameForm::commitData);

    guarded(this, [this] { FormCreate(); });
}

TFrameForm::~TFrameForm()
{
    // The document windows go with the frame, without their close handlers; nothing they or the
    // area signal on the way may reach this half-destroyed frame.
    ClientArea->disconnect(this);
    for (const QPointer<TEditForm> &document : std::as_const(m_documents)) {
        if (document) {
            document->disconnect(this);
        }
    }
    if (FrameForm == this) {
        FrameForm = nullptr;
    }
}

const QStringList &TFrameForm::fileFilters()
{
    static const QStringList filters{QStringLiteral("Plain text files (*.txt)|*.txt"),
                                     QStringLiteral("All files|*.*")};
    return filters;
}

std::function<void()> TFrameForm::guardedSlot(void (TFrameForm::*handler)())
{
    return [this, handler] { guarded(this, [&] { (this->*handler)(); }); };
}

void TFrameForm::bind(QAction *action, void (TFrameForm::*handler)())
{
    connect(action, &QAction::triggered, this, guardedSlot(handler));
}

void TFrameForm::bindToggle(QAction *action, void (TFrameForm::*handler)())
{
    // The handler itself inverts the check mark, so Qt's own flip on trigger is undone first.
    connect(action, &QAction::triggered, this, [this, action, handler] {
        action->setChecked(!action->isChecked());
        guarded(this, [&] { (this->*handler)(); });
    });
}

void TFrameForm::buildMenus()
{
    File1 = addSubMenu(this, nullptr, "File1", "&File");
    New1 = addItem(File1, "New1", "&New");
    Open1 = addItem(File1, "Open1", "&Open...");
    N1 = File1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    Exit1 = addItem(File1, "Exit1", "E&xit");

    Window1 = addSubMenu(this, nullptr, "Window1", "&Window");
    Tile1 = addItem(Window1, "Tile1", "&Tile");
    Cascade1 = addItem(Window1, "Cascade1", "&Cascade");
    Arrangeicons1 = addItem(Window1, "Arrangeicons1", "&Arrange icons");
    connect(Window1, &QMenu::aboutToShow, this, &TFrameForm::rebuildWindowMenu);

    Cypher1 = addSubMenu(this, nullptr, "Cypher1", "&Cypher");
    Execute1 = addItem(Cypher1, "Execute1", "E&xecute");
    Options1 = addSubMenu(this, Cypher1, "Options1", "&Options");
    IgnoreVowels1 = addSubMenu(this, Options1, "IgnoreVowels1", "Skip &Vowels");
    Keepfirstvowel1 = addItem(IgnoreVowels1, "Keepfirstvowel1", "Keep &First");
    Keepfirstvowel1->setCheckable(true);
    SkipAll1 = addItem(IgnoreVowels1, "SkipAll1", "Skip &All");
    SkipAll1->setCheckable(true);
    Number1 = addItem(Options1, "Number1", "&Number...");

    Help1 = addSubMenu(this, nullptr, "Help1", "&Help");
    About1 = addItem(Help1, "About1", "&About...");

    m_menus = {{0, File1}, {9, Window1}, {9, Cypher1}, {9, Help1}};

    bind(New1, &TFrameForm::New1Click);
    bind(Open1, &TFrameForm::Open1Click);
    bind(Exit1, &TFrameForm::Exit1Click);
    bind(Tile1, &TFrameForm::Tile1Click);
    bind(Cascade1, &TFrameForm::Cascade1Click);
    bind(Arrangeicons1, &TFrameForm::Arrangeicons1Click);
    bind(Execute1, &TFrameForm::Execute1Click);
    bindToggle(Keepfirstvowel1, &TFrameForm::Keepfirstvowel1Click);
    bindToggle(SkipAll1, &TFrameForm::SkipAll1Click);
    bind(Number1, &TFrameForm::Number1Click);
    bind(About1, &TFrameForm::About1Click);
}

void TFrameForm::buildToolbar()
{
    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setLineWidth(1);
    Bevel1->setGeometry(0, 0, 4000, 2);

    using ordelo::SpeedButton;
    struct Button {
        SpeedButton *TFrameForm::*member;
        const char *name;
        const char *hint;
        const char *glyph;
        int left;
        void (TFrameForm::*handler)();
    };
    const Button buttons[] = {
        {&TFrameForm::SpeedButton1, "SpeedButton1", "Open File", "open", 4,
         &TFrameForm::Open1Click},
        {&TFrameForm::SpeedButton3, "SpeedButton3", "New file", "new", 28, &TFrameForm::New1Click},
        {&TFrameForm::SpeedButton5, "SpeedButton5", "Copy", "copy", 56,
         &TFrameForm::SpeedButton5Click},
        {&TFrameForm::SpeedButton6, "SpeedButton6", "Cut", "cut", 80,
         &TFrameForm::SpeedButton6Click},
        {&TFrameForm::SpeedButton7, "SpeedButton7", "Paste", "paste", 104,
         &TFrameForm::SpeedButton7Click},
        {&TFrameForm::SpeedButton2, "SpeedButton2", "Cypherize!", "cypherize", 132,
         &TFrameForm::Execute1Click},
        {&TFrameForm::SpeedButton4, "SpeedButton4", "Cancel", "cancel", 156,
         &TFrameForm::SpeedButton4Click},
    };
    for (const Button &b : buttons) {
        auto *button = new SpeedButton(QString::fromLatin1(b.name), QString::fromLatin1(b.hint),
                                       QString::fromLatin1(b.glyph), b.left, Panel1);
        this->*b.member = button;
        connect(button, &QToolButton::clicked, this, guardedSlot(b.handler));
    }

    setDocumentButtonsEnabled(false);
    SpeedButton4->setVisible(false);
}

void TFrameForm::buildShortcuts()
{
    // Ctrl+F4 closes the active document the usual way, Ctrl+F6 moves to the next one.
    auto *closeDocument = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), this);
    closeDocument->setObjectName(QStringLiteral("CloseDocumentShortcut"));
    connect(closeDocument, &QShortcut::activated, this, [this] {
        if (TEditForm *document = activeDocument()) {
            document->close();
        }
    });
    auto *nextDocument = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F6), this);
    nextDocument->setObjectName(QStringLiteral("NextDocumentShortcut"));
    connect(nextDocument, &QShortcut::activated, ClientArea, &QMdiArea::activateNextSubWindow);
}

void TFrameForm::FormCreate()
{
    LetterLimit = 2;
    StatusBar1->setPanelText(1, QStringLiteral("Cypher:%1").arg(LetterLimit));
    StatusBar1->setPanelText(2, QStringLiteral("Ready"));
    CancelRequested = false;
}

void TFrameForm::Exit1Click()
{
    if (m_endRequested || !closeQueryAll()) {
        return;
    }
    m_endRequested = true;
    if (m_endHandler) {
        m_endHandler();
    }
}

void TFrameForm::closeEvent(QCloseEvent *event)
{
    // The close box is Exit: the frame stays shown until the end takes effect in the main loop,
    // after a running Cypher has returned, and goes with the program.
    if (!m_endRequested) {
        guarded(this, [this] { Exit1Click(); });
    }
    event->ignore();
}

void TFrameForm::commitData(QSessionManager &manager)
{
    if (m_endRequested || !manager.allowsInteraction()) {
        return;
    }
    bool agreed = false;
    guarded(this, [&] { agreed = closeQueryAll(); });
    manager.release();
    if (!agreed) {
        manager.cancel();
    }
}

bool TFrameForm::closeQueryAll()
{
    for (TEditForm *document : documentsByRecentUse()) {
        bool canClose = true;
        if (!guarded(this, [&] { document->FormCloseQuery(canClose); }) || !canClose) {
            return false;
        }
    }
    return true;
}

void TFrameForm::New1Click()
{
    createDocument();
}

void TFrameForm::Open1Click()
{
    ordelo::FileDialogState choice = OpenFileDialog;
    if (!ordelo::platform().openFile(this, fileFilters(), choice)) {
        return;
    }
    OpenFileDialog = choice;
    openPath(choice.path);
}

void TFrameForm::openPath(const QString &path)
{
    TEditForm *document = createDocument();
    document->LoadFile(path);
}

QStringList TFrameForm::droppedFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    return paths;
}

void TFrameForm::openDroppedFiles(const QStringList &paths)
{
    // The drag source waits for the drop to finish; an error box must not hold it up.
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            for (const QString &path : paths) {
                guarded(this, [&] { openPath(path); });
            }
        },
        Qt::QueuedConnection);
}

void TFrameForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TFrameForm::dragMoveEvent(QDragMoveEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TFrameForm::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppedFiles(event->mimeData());
    if (!paths.isEmpty()) {
        event->acceptProposedAction();
        openDroppedFiles(paths);
    }
}

TEditForm *TFrameForm::createDocument()
{
    auto *document = new TEditForm(this);
    documentAdded(document);
    document->FormCreate();
    ClientArea->addSubWindow(document);
    document->show();
    ClientArea->setActiveSubWindow(document);
    document->Editor->setFocus();
    rebuildMenuBar();
    return document;
}

void TFrameForm::documentAdded(TEditForm *document)
{
    m_documents.prepend(document);
    connect(document, &TEditForm::destroying, this, [this](TEditForm *dying) {
        m_documents.removeAll(dying);
        rebuildMenuBar();
    });
    connect(document, &TEditForm::captionChanged, this, &TFrameForm::refreshShownWindowMenu);
}

void TFrameForm::documentActivated(QMdiSubWindow *window)
{
    if (auto *document = qobject_cast<TEditForm *>(window)) {
        m_documents.removeAll(document);
        m_documents.prepend(document);
    }
    rebuildMenuBar();
}

TEditForm *TFrameForm::activeDocument() const
{
    auto *document = qobject_cast<TEditForm *>(ClientArea->currentSubWindow());
    if (document && !document->isClosing()) {
        return document;
    }
    return nullptr;
}

int TFrameForm::documentCount() const
{
    int count = 0;
    for (const QPointer<TEditForm> &document : m_documents) {
        count += document ? 1 : 0;
    }
    return count;
}

QList<TEditForm *> TFrameForm::documentsByRecentUse() const
{
    QList<TEditForm *> documents;
    for (const QPointer<TEditForm> &document : m_documents) {
        if (document && !document->isClosing()) {
            documents << document;
        }
    }
    return documents;
}

void TFrameForm::setDocumentButtonsEnabled(bool enabled)
{
    for (ordelo::SpeedButton *button : {SpeedButton2, SpeedButton5, SpeedButton6, SpeedButton7}) {
        button->setEnabled(enabled);
    }
}

void TFrameForm::rebuildMenuBar()
{
    TEditForm *document = activeDocument();
    if (!document) {
        // While a dialog has the focus no window is active; the last one keeps its menus.
        const QList<TEditForm *> open = documentsByRecentUse();
        document = open.isEmpty() ? nullptr : open.constFirst();
    }
    if (document == m_barDocument && !menuBar()->actions().isEmpty()) {
        refreshShownWindowMenu();
        return;
    }
    m_barDocument = document;
    const auto merged = document ? ordelo::mergeMenus(m_menus, document->menus()) : m_menus;
    menuBar()->clear();
    for (const auto &entry : merged) {
        menuBar()->addMenu(entry.menu);
    }
    refreshShownWindowMenu();
}

void TFrameForm::refreshShownWindowMenu()
{
    // The list is built when the menu is about to show; only an open menu follows changes, so
    // closing many windows does not rebuild it each time.
    if (Window1->isVisible()) {
        rebuildWindowMenu();
    }
}

void TFrameForm::rebuildWindowMenu()
{
    for (QAction *item : std::as_const(m_windowItems)) {
        Window1->removeAction(item);
        item->deleteLater();
    }
    m_windowItems.clear();
    const QList<QMdiSubWindow *> windows = ClientArea->subWindowList(QMdiArea::CreationOrder);
    QMdiSubWindow *current = activeDocument();
    int number = 0;
    for (QMdiSubWindow *window : windows) {
        auto *document = qobject_cast<TEditForm *>(window);
        if (!document || document->isClosing()) {
            continue;
        }
        if (number == 0) {
            m_windowItems << Window1->addSeparator();
        }
        ++number;
        QString caption = document->caption();
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *item = Window1->addAction(QString::fromLatin1(number < 10 ? "&%1 %2" : "%1 %2")
                                               .arg(QString::number(number), caption));
        item->setObjectName(QStringLiteral("WindowItem%1").arg(number));
        item->setCheckable(true);
        item->setChecked(window == current);
        QPointer<QMdiSubWindow> target(window);
        connect(item, &QAction::triggered, this, [this, target] {
            if (target) {
                ClientArea->setActiveSubWindow(target);
            }
        });
        m_windowItems << item;
    }
}

void TFrameForm::Tile1Click()
{
    ordelo::tileHorizontally(*ClientArea);
}

void TFrameForm::Cascade1Click()
{
    ClientArea->cascadeSubWindows();
}

void TFrameForm::Arrangeicons1Click()
{
    ordelo::arrangeIcons(*ClientArea);
}

void TFrameForm::Execute1Click()
{
    ordelo::runCypher(*this);
}

void TFrameForm::Number1Click()
{
    QString answer = QString::number(LetterLimit);
    const std::optional<QString> typed = ordelo::platform().inputText(
        nullptr, QStringLiteral("Enter number of letters"), QStringLiteral("Letters"), answer, 255);
    // OK on the text offered keeps the limit in force: the lowest limit's own text would not
    // convert back.
    if (typed && *typed != answer) {
        answer = *typed;
        LetterLimit = ordelo::core::letterLimitFromText(
            std::u16string_view(reinterpret_cast<const char16_t *>(answer.utf16()),
                                static_cast<std::size_t>(answer.size())));
    }
    StatusBar1->setPanelText(1, QStringLiteral("Cypher:") + answer);
}

void TFrameForm::About1Click()
{
    ordelo::platform().showMessage(
        nullptr, QString::fromLatin1(ordelo::kAppTitle),
        QStringLiteral("Ordelo version .02\n\nA plain-text editor that writes abbreviated "
                       "copies of its documents."));
}

void TFrameForm::SpeedButton4Click()
{
    CancelRequested = true;
}

void TFrameForm::SpeedButton5Click()
{
    if (TEditForm *document = activeDocument()) {
        document->Copy1Click();
    }
}

void TFrameForm::SpeedButton6Click()
{
    if (TEditForm *document = activeDocument()) {
        document->Cut1Click();
    }
}

void TFrameForm::SpeedButton7Click()
{
    if (TEditForm *document = activeDocument()) {
        document->Paste1Click();
    }
}

void TFrameForm::Keepfirstvowel1Click()
{
    Keepfirstvowel1->setChecked(!Keepfirstvowel1->isChecked());
    StatusBar1->setPanelText(0, Keepfirstvowel1->isChecked() ? QStringLiteral("FV") : QString());
}

void TFrameForm::SkipAll1Click()
{
    SkipAll1->setChecked(!SkipAll1->isChecked());
    StatusBar1->setPanelText(0, SkipAll1->isChecked() ? QStringLiteral("AV") : QString());
}

QPrinter &TFrameForm::printer()
{
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return *m_printer;
}
