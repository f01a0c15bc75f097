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

} // namespace ordelo
