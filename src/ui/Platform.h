#pragma once

#include <optional>

#include <QColor>
#include <QFont>
#include <QString>

class QPrinter;
class QWidget;

namespace ordelo {

// The answer to the close question.
enum class ConfirmAnswer { Yes, No, Cancel };

// What a file dialog starts from and what it returns: the path and the filter entry.
struct FileDialogState {
    QString path;
    int filterIndex = 0;
};

// What the font dialog chooses: the colour belongs to the font.
struct FontChoice {
    QFont font;
    QColor color;
};

// Every modal interaction of the program goes through one of these, so tests can answer them.
class Platform {
public:
    virtual ~Platform() = default;

    // A plain message box with one OK button and no icon.
    virtual void showMessage(QWidget *parent, const QString &title, const QString &text) = 0;

    // The error box: error icon and one OK button.
    virtual void showError(QWidget *parent, const QString &title, const QString &text) = 0;

    // A one-line input dialog; nothing when it ends other than by OK.
    virtual std::optional<QString> inputText(QWidget *parent, const QString &title,
                                             const QString &prompt, const QString &text,
                                             int maxLength) = 0;

    // The question with the buttons "&Yes", "&No" and "Cancel".
    virtual ConfirmAnswer confirm(QWidget *parent, const QString &title, const QString &text) = 0;

    // File dialogs: they update state with the confirmed choice, or answer false.
    virtual bool openFile(QWidget *parent, const QStringList &filters, FileDialogState &state) = 0;
    virtual bool saveFile(QWidget *parent, const QStringList &filters, FileDialogState &state) = 0;

    // The font dialog: the font and the colour of the text; nothing when cancelled.
    virtual std::optional<FontChoice> chooseFont(QWidget *parent, const FontChoice &initial) = 0;

    // Whether the system has any printer at all.
    virtual bool hasPrinter() = 0;
    virtual bool printDialog(QWidget *parent, QPrinter &printer) = 0;
    virtual bool pageSetupDialog(QWidget *parent, QPrinter &printer) = 0;
};

// The platform the program uses; the real dialogs unless a test put in its own.
Platform &platform();

// Replaces the platform (tests); passing nullptr restores the real one.  Not owned.
void setPlatform(Platform *replacement);

} // namespace ordelo
