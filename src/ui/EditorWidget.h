#pragma once

#include <QPlainTextEdit>

// The document editor: what it gives to the clipboard, and takes from it or from a drop, is the
// document's own kind of text.
class EditorWidget final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit EditorWidget(QWidget *parent = nullptr);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;
};
