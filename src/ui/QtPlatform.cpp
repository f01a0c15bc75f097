#include "QtPlatform.h"

#include <QAbstractPrintDialog>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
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
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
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

std::optional<QFont> QtPlatform::chooseFont(QWidget *parent, const QFont &initial)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok) {
        return std::nullopt;
    }
    return font;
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
    return dialog.exec() == QDialog::Accepted;
}

bool QtPlatform::pageSetupDialog(QWidget *parent, QPrinter &printer)
{
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace ordelo
