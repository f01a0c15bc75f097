#include "ui/QtPlatform.h"

#include <utility>

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace ordelo {

namespace {

// Modal boxes open in the middle of the screen, not over their parent.
void centreOnScreen(QWidget &dialog)
{
    dialog.adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
}

void showBox(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    // The text shows as it is: a file name may look like markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    centreOnScreen(box);
    box.exec();
}

// A width at which a window manager shows the whole title: the text in the title-bar font, bold
// or not, plus room for the frame's buttons.
int widthForTitle(const QString &title)
{
    constexpr int kFrameButtons = 120;
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    const int plain = QFontMetrics(font).horizontalAdvance(title);
    font.setBold(true);
    const int bold = QFontMetrics(font).horizontalAdvance(title);
    return std::max(plain, bold) + kFrameButtons;
}

// Qt's filter strings ("Name (*.txt)") for the dialog, from our "Name|pattern" pairs.
QStringList nameFilters(const QStringList &filters)
{
    QStringList result;
    for (const QString &filter : filters) {
        const QString name = filter.section(QLatin1Char('|'), 0, 0);
        QString pattern = filter.section(QLatin1Char('|'), 1, 1);
        // Here a file needs no dot in its name to be one of "all files".
        if (pattern == QLatin1String("*.*")) {
            pattern = QStringLiteral("*");
        }
        result << (name.contains(pattern) ? name : QStringLiteral("%1 (%2)").arg(name, pattern));
    }
    return result;
}

bool runFileDialog(QWidget *parent, QFileDialog::AcceptMode mode, const QStringList &filters,
                   FileDialogState &state)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(mode);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList names = nameFilters(filters);
    dialog.setNameFilters(names);
    if (state.filterIndex >= 0 && state.filterIndex < names.size()) {
        dialog.selectNameFilter(names.at(state.filterIndex));
    }
    // Without a remembered path the dialog starts in the current folder, not in one Qt kept
    // from an earlier run.
    dialog.setDirectory(QDir::currentPath());
    if (!state.path.isEmpty()) {
        const QFileInfo info(state.path);
        if (info.isAbsolute()) {
            dialog.setDirectory(info.absolutePath());
        }
        dialog.selectFile(info.fileName());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    state.path = dialog.selectedFiles().constFirst();
    state.filterIndex = std::max(0, static_cast<int>(names.indexOf(dialog.selectedNameFilter())));
    return true;
}

// Keeps "&Yes", "&No" and "Cancel" in that order whatever order the desktop's style prefers.
class FixedButtonOrder final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_DialogButtonLayout) {
            return QDialogButtonBox::WinLayout;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

void keepButtonOrder(QMessageBox &box)
{
    auto *buttons = box.findChild<QDialogButtonBox *>();
    if (!buttons) {
        return;
    }
    // Made once and kept to the end: Qt styles must outlive every widget that uses them.
    static auto *style = new FixedButtonOrder(QApplication::style()->name());
    buttons->setStyle(style);
}

QDialogButtonBox *okCancel(QDialog &dialog)
{
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

// The sixteen basic colours, and the given one when it is none of them.
QComboBox *colorChooser(QWidget *parent, const QColor &initial)
{
    static const std::pair<const char *, QRgb> kColors[] = {
        {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
        {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
        {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
        {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
    };
    auto *box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("FontColor"));
    const auto add = [box](const QString &name, const QColor &color) {
        QPixmap swatch(16, 16);
        swatch.fill(color);
        box->addItem(QIcon(swatch), name, color);
    };
    for (const auto &[name, rgb] : kColors) {
        add(QString::fromLatin1(name), QColor(rgb));
    }
    int index = box->findData(initial.toRgb());
    if (index < 0) {
        add(QStringLiteral("Custom"), initial);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
    return box;
}

// Enter in the embedded font part is the whole dialog's OK; Qt's part would swallow it.
class EnterAccepts final : public QObject {
public:
    explicit EnterAccepts(QDialog &dialog) : QObject(&dialog), m_dialog(dialog) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_dialog.accept();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QDialog &m_dialog;
};

// Hides a widget again whenever its owner shows it.
class KeepHidden final : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ShowToParent) {
            static_cast<QWidget *>(watched)->hide();
        }
        return false;
    }
};

// Printer, paper and orientation; the printer's own margins stay in force.
class PrinterSetup final : public QDialog {
public:
    PrinterSetup(const QPrinter &printer, QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Printer setup"));
        m_printers = new QComboBox(this);
        m_printers->setObjectName(QStringLiteral("PrinterName"));
        m_printers->addItems(QPrinterInfo::availablePrinterNames());
        QString current = printer.printerName();
        if (current.isEmpty()) {
            current = QPrinterInfo::defaultPrinterName();
        }
        m_printers->setCurrentText(current);
        m_papers = new QComboBox(this);
        m_papers->setObjectName(QStringLiteral("PaperSize"));
        m_portrait = new QRadioButton(QStringLiteral("P&ortrait"), this);
        m_portrait->setObjectName(QStringLiteral("Portrait"));
        m_landscape = new QRadioButton(QStringLiteral("&Landscape"), this);
        m_landscape->setObjectName(QStringLiteral("Landscape"));
        const QPageLayout page = printer.pageLayout();
        (page.orientation() == QPageLayout::Landscape ? m_landscape : m_portrait)->setChecked(true);
        fillPapers(page.pageSize());
        connect(m_printers, &QComboBox::currentTextChanged, this,
                [this] { fillPapers(selectedPaper()); });
        buildLayout();
    }

    void apply(QPrinter &printer) const
    {
        // The printer first: choosing one puts its own defaults in place.
        if (!m_printers->currentText().isEmpty() &&
            m_printers->currentText() != printer.printerName()) {
            printer.setPrinterName(m_printers->currentText());
        }
        printer.setPageSize(selectedPaper());
        printer.setPageOrientation(m_landscape->isChecked() ? QPageLayout::Landscape
                                                            : QPageLayout::Portrait);
    }

private:
    QPageSize selectedPaper() const
    {
        const int index = m_papers->currentIndex();
        return index >= 0 && index < m_sizes.size() ? m_sizes.at(index) : QPageSize();
    }

    // A printer's own sizes may be custom ones, so they are matched by their dimensions.
    void fillPapers(const QPageSize &keep)
    {
        m_sizes = QPrinterInfo::printerInfo(m_printers->currentText()).supportedPageSizes();
        if (m_sizes.isEmpty()) {
            for (const QPageSize::PageSizeId id :
                 {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3, QPageSize::A5,
                  QPageSize::B5, QPageSize::Executive}) {
                m_sizes << QPageSize(id);
            }
        }
        m_papers->clear();
        int current = -1;
        for (qsizetype i = 0; i < m_sizes.size(); ++i) {
            m_papers->addItem(m_sizes.at(i).name());
            if (current < 0 && m_sizes.at(i).isEquivalentTo(keep)) {
                current = static_cast<int>(i);
            }
        }
        m_papers->setCurrentIndex(std::max(current, 0));
    }

    void buildLayout()
    {
        auto *printerBox = new QGroupBox(QStringLiteral("Printer"), this);
        auto *printerForm = new QFormLayout(printerBox);
        printerForm->addRow(QStringLiteral("&Name:"), m_printers);
        auto *paperBox = new QGroupBox(QStringLiteral("Paper"), this);
        auto *paperForm = new QFormLayout(paperBox);
        paperForm->addRow(QStringLiteral("Si&ze:"), m_papers);
        auto *orientationBox = new QGroupBox(QStringLiteral("Orientation"), this);
        auto *orientation = new QVBoxLayout(orientationBox);
        orientation->addWidget(m_portrait);
        orientation->addWidget(m_landscape);
        auto *row = new QHBoxLayout;
        row->addWidget(paperBox, 1);
        row->addWidget(orientationBox);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(printerBox);
        layout->addLayout(row);
        layout->addWidget(okCancel(*this));
    }

    QComboBox *m_printers = nullptr;
    QComboBox *m_papers = nullptr;
    QList<QPageSize> m_sizes;
    QRadioButton *m_portrait = nullptr;
    QRadioButton *m_landscape = nullptr;
};

} // namespace

void QtPlatform::showMessage(QWidget *parent, const QString &title, const QString &text)
{
    showBox(parent, QMessageBox::NoIcon, title, text);
}

void QtPlatform::showError(QWidget *parent, const QString &title, const QString &text)
{
    showBox(parent, QMessageBox::Critical, title, text);
}

std::optional<QString> QtPlatform::inputText(QWidget *parent, const QString &title,
                                             const QString &prompt, const QString &text,
                                             int maxLength)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dialog);
    auto *label = new QLabel(prompt, &dialog);
    label->setTextFormat(Qt::PlainText);
    auto *edit = new QLineEdit(text, &dialog);
    edit->setObjectName(QStringLiteral("InputEdit"));
    edit->setMaxLength(maxLength);
    edit->selectAll();
    label->setBuddy(edit);
    QDialogButtonBox *buttons = okCancel(dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(std::max(dialog.sizeHint().width(), widthForTitle(title)));
    centreOnScreen(dialog);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return edit->text();
}

ConfirmAnswer QtPlatform::confirm(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    keepButtonOrder(box);
    centreOnScreen(box);
    box.exec();
    if (box.clickedButton() == yes) {
        return ConfirmAnswer::Yes;
    }
    if (box.clickedButton() == no) {
        return ConfirmAnswer::No;
    }
    return ConfirmAnswer::Cancel;
}

bool QtPlatform::openFile(QWidget *parent, const QStringList &filters, FileDialogState &state)
{
    return runFileDialog(parent, QFileDialog::AcceptOpen, filters, state);
}

bool QtPlatform::saveFile(QWidget *parent, const QStringList &filters, FileDialogState &state)
{
    return runFileDialog(parent, QFileDialog::AcceptSave, filters, state);
}

std::optional<FontChoice> QtPlatform::chooseFont(QWidget *parent, const FontChoice &initial)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Font"));
    // Qt's font dialog has no colour; it is embedded here as a part of ours, without buttons.
    auto *fonts = new QFontDialog(initial.font, &dialog);
    fonts->setObjectName(QStringLiteral("FontChooser"));
    fonts->setWindowFlags(Qt::Widget);
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // Escape inside the embedded part would only hide that part.
    QObject::connect(fonts, &QDialog::rejected, &dialog, &QDialog::reject);
    fonts->installEventFilter(new EnterAccepts(dialog));
    QComboBox *colors = colorChooser(&dialog, initial.color);
    auto *colorLabel = new QLabel(QStringLiteral("&Color:"), &dialog);
    colorLabel->setBuddy(colors);
    auto *colorRow = new QHBoxLayout;
    colorRow->addWidget(colorLabel);
    colorRow->addWidget(colors);
    colorRow->addStretch();
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(fonts);
    layout->addLayout(colorRow);
    layout->addWidget(okCancel(dialog));
    fonts->show();
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return FontChoice{fonts->currentFont(), colors->currentData().value<QColor>()};
}

bool QtPlatform::hasPrinter()
{
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

bool QtPlatform::printDialog(QWidget *parent, QPrinter &printer)
{
    QPrintDialog dialog(&printer, parent);
    // Only the printer and the number of copies are the user's to choose.
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setPrintRange(QAbstractPrintDialog::AllPages);
    // Qt still offers a page range (with CUPS, one that reaches the job), odd or even pages,
    // reverse order, colour mode and duplex; the options above do not remove them.
    KeepHidden keepHidden;
    for (const char *name :
         {"gbPrintRange", "pageSetLabel", "pageSetCombo", "reverse", "colorMode", "duplex"}) {
        if (auto *part = dialog.findChild<QWidget *>(QLatin1String(name))) {
            part->hide();
            part->installEventFilter(&keepHidden);
        }
    }
    auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabs"));
    auto *otherOptions = dialog.findChild<QWidget *>(QStringLiteral("optionsTab"));
    if (tabs && otherOptions && tabs->indexOf(otherOptions) >= 0) {
        tabs->removeTab(tabs->indexOf(otherOptions));
    }
    return dialog.exec() == QDialog::Accepted;
}

bool QtPlatform::pageSetupDialog(QWidget *parent, QPrinter &printer)
{
    // Qt's page setup has no printer choice and offers margins that printing does not use.
    PrinterSetup dialog(printer, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    dialog.apply(printer);
    return true;
}

void keepNoSettingsFiles()
{
    // A name below a device is no folder for anyone, root included: every write fails at once.
    const QString nowhere = QStringLiteral("/dev/null");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}

namespace {
Platform *g_replacement = nullptr;
}

// The real dialogs are made here, so the interface knows nothing of them.
Platform &platform()
{
    static QtPlatform real;
    return g_replacement ? *g_replacement : real;
}

void setPlatform(Platform *replacement)
{
    g_replacement = replacement;
}

} // namespace ordelo
