#include "ui/MDIFrame.h"

#include "core/letter_limit.h"
#include "ui/CypherRun.h"
#include "ui/DroppedFiles.h"
#include "ui/ErrorReport.h"
#include "ui/FilePath.h"
#include "ui/FormBuilder.h"
#include "ui/MDIEdit.h"
#include "ui/Printing.h"
#include "ui/SessionMessage.h"
#include "ui/SpeedButton.h"
#include "ui/StatusBar.h"
#include "ui/Texts.h"
#include "ui/WindowLayout.h"
#include "ui/view/TextView.h"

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
#include <QSessionManager>
#include <QShortcut>
#include <QVBoxLayout>

TFrameForm *FrameForm = nullptr;
std::int32_t LetterLimit = 2;
bool CancelRequested = false;

using ordelo::guarded;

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
    setFont(ordelo::designFont());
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
    // A session manager may tell the program to end at any moment; Qt turns that into the
    // application's Quit event. Without a manager nothing here needs watching.
    if (!qApp->sessionId().isEmpty()) {
        qApp->installEventFilter(this);
    }

    guarded(this, [this] { FormCreate(); });
}

TFrameForm::~TFrameForm()
{
    // The document windows go with the frame, without their close handlers; nothing they or the
    // area signal on the way may reach this half-destroyed frame.
    ClientArea->disconnect(this);
    for (TEditForm *document : m_documents.byRecentUse()) {
        document->disconnect(this);
    }
    // The printer selection is one for the program's life, which is the frame's.
    ordelo::releasePrinter();
    if (FrameForm == this) {
        FrameForm = nullptr;
    }
}

void TFrameForm::buildMenus()
{
    using ordelo::addMenu;
    using ordelo::addRows;
    using ordelo::Check;
    using F = TFrameForm;
    File1 = addMenu(this, "File1", "&File");
    addRows<F>(this, File1,
               {
                   {&F::New1, "New1", "&New", nullptr, &F::New1Click},
                   {&F::Open1, "Open1", "&Open...", nullptr, &F::Open1Click},
                   {&F::N1, "N1", "-"},
                   {&F::Exit1, "Exit1", "E&xit", nullptr, &F::Exit1Click},
               });

    Window1 = addMenu(this, "Window1", "&Window");
    addRows<F>(
        this, Window1,
        {
            {&F::Tile1, "Tile1", "&Tile", nullptr, &F::Tile1Click},
            {&F::Cascade1, "Cascade1", "&Cascade", nullptr, &F::Cascade1Click},
            {&F::Arrangeicons1, "Arrangeicons1", "&Arrange icons", nullptr, &F::Arrangeicons1Click},
        });
    connect(Window1, &QMenu::aboutToShow, this, &TFrameForm::rebuildWindowMenu);

    Cypher1 = addMenu(this, "Cypher1", "&Cypher");
    addRows<F>(this, Cypher1,
               {
                   {&F::Execute1, "Execute1", "E&xecute", nullptr, &F::Execute1Click},
                   {&F::Options1, "Options1", "&Options"},
               });
    addRows<F>(this, Options1,
               {
                   {&F::IgnoreVowels1, "IgnoreVowels1", "Skip &Vowels"},
                   {&F::Number1, "Number1", "&Number...", nullptr, &F::Number1Click},
               });
    addRows<F>(
        this, IgnoreVowels1,
        {
            {&F::Keepfirstvowel1, "Keepfirstvowel1", "Keep &First", nullptr,
             &F::Keepfirstvowel1Click, Check::Toggled},
            {&F::SkipAll1, "SkipAll1", "Skip &All", nullptr, &F::SkipAll1Click, Check::Toggled},
        });

    Help1 = addMenu(this, "Help1", "&Help");
    addRows<F>(this, Help1, {{&F::About1, "About1", "&About...", nullptr, &F::About1Click}});

    m_menus = {{0, File1}, {9, Window1}, {9, Cypher1}, {9, Help1}};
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
        connect(button, &QToolButton::clicked, this, ordelo::guardedSlot(this, b.handler));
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
    StatusBar1->setPanelText(2, ordelo::readyText());
    CancelRequested = false;
}

void TFrameForm::Exit1Click()
{
    if (m_endRequested || !closeQueryAll()) {
        return;
    }
    end();
}

void TFrameForm::end()
{
    m_endRequested = true;
    // Changes the user let go leave nothing; those nobody was asked about wait for next time.
    for (TEditForm *document : documentsByRecentUse()) {
        document->programEnds();
    }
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
    // A checkpoint only records the session, and this program keeps no state of its own in it:
    // it says it is done, asks nothing and leaves every document as it is. A log-off that gives
    // the user no say has nobody to answer; the manager's "die" ends the program after it.
    if (m_endRequested ||
        ordelo::currentSessionMessage() == ordelo::SessionMessage::CheckpointSave ||
        !manager.allowsInteraction()) {
        return;
    }
    bool agreed = false;
    guarded(this, [&] { agreed = closeQueryAll(); });
    if (agreed) {
        manager.release();
    } else {
        // A veto must end the interaction itself: once released, the manager has heard "go on".
        manager.cancel();
    }
}

bool TFrameForm::eventFilter(QObject *watched, QEvent *event)
{
    // The session manager's "die": after a log-off the user let go on, every question has been
    // answered; after one without the user's say, or a die without any save, nobody is there to
    // answer. Either way the program ends without a question.
    if (watched == qApp && event->type() == QEvent::Quit && !m_endRequested &&
        ordelo::currentSessionMessage() == ordelo::SessionMessage::Die) {
        end();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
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
    if (!ordelo::platform().openFile(this, ordelo::fileFilters(), choice)) {
        return;
    }
    OpenFileDialog = choice;
    openPath(choice.path);
}

void TFrameForm::openPath(const QByteArray &path)
{
    TEditForm *document = createDocument();
    document->LoadFile(path);
}

void TFrameForm::openPath(const QString &path)
{
    openPath(ordelo::pathBytes(path));
}

void TFrameForm::openDroppedFiles(const QByteArrayList &paths)
{
    // The drag source waits for the drop to finish; an error box must not hold it up.
    QMetaObject::invokeMethod(
        this,
        [this, paths] {
            for (const QByteArray &path : paths) {
                guarded(this, [&] { openPath(path); });
            }
        },
        Qt::QueuedConnection);
}

void TFrameForm::dragEnterEvent(QDragEnterEvent *event)
{
    if (!ordelo::droppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TFrameForm::dragMoveEvent(QDragMoveEvent *event)
{
    if (!ordelo::droppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void TFrameForm::dropEvent(QDropEvent *event)
{
    const QByteArrayList paths = ordelo::droppedFiles(event->mimeData());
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
    m_documents.add(document);
    // A window leaves the list once it agreed to close, or when it goes without closing.
    connect(document, &TEditForm::closed, this, [this, document] {
        // Freed later, perhaps only with the frame: nothing it signals concerns the frame now.
        document->disconnect(this);
        documentGone(document);
    });
    connect(document, &QObject::destroyed, this, &TFrameForm::documentGone);
    connect(document, &TEditForm::captionChanged, this, &TFrameForm::refreshShownWindowMenu);
}

void TFrameForm::documentGone(const QObject *window)
{
    if (m_documents.remove(window)) {
        rebuildMenuBar();
    }
}

void TFrameForm::documentActivated(QMdiSubWindow *window)
{
    m_documents.activate(window);
    rebuildMenuBar();
}

TEditForm *TFrameForm::activeDocument() const
{
    return m_documents.find(ClientArea->currentSubWindow());
}

int TFrameForm::documentCount() const
{
    return m_documents.count();
}

QList<TEditForm *> TFrameForm::documentsByRecentUse() const
{
    return m_documents.byRecentUse();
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
        const TEditForm *document = m_documents.find(window);
        if (!document) {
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
        LetterLimit = ordelo::core::letterLimitFromText(ordelo::utf16View(answer));
    }
    StatusBar1->setPanelText(1, QStringLiteral("Cypher:") + answer);
}

void TFrameForm::About1Click()
{
    ordelo::platform().showMessage(nullptr, QString::fromLatin1(ordelo::kAppTitle),
                                   ordelo::aboutText());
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
