#pragma once

#include "ui/Platform.h"

namespace ordelo {

// The real dialogs of Qt.
class QtPlatform final : public Platform {
public:
    void showMessage(QWidget *parent, const QString &title, const QString &text) override;
    void showError(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> inputText(QWidget *parent, const QString &title, const QString &prompt,
                                     const QString &text, int maxLength) override;
    ConfirmAnswer confirm(QWidget *parent, const QString &title, const QString &text) override;
    bool openFile(QWidget *parent, const QStringList &filters, FileDialogState &state) override;
    bool saveFile(QWidget *parent, const QStringList &filters, FileDialogState &state) override;
    std::optional<FontChoice> chooseFont(QWidget *parent, const FontChoice &initial) override;
    bool hasPrinter() override;
    bool printDialog(QWidget *parent, QPrinter &printer) override;
    bool pageSetupDialog(QWidget *parent, QPrinter &printer) override;
};

// Qt's file dialog writes its history of folders into the user's settings as it closes; those
// settings are pointed where no file can ever be made, so that the program leaves none behind,
// not even when it is killed.  The program keeps the dialogs' last path and filter itself
// (FileDialogState).  Called before the first dialog.
void keepNoSettingsFiles();

} // namespace ordelo
