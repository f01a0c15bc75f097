#include "ui/EditorWidget.h"

#include <QMimeData>
#include <QTextCursor>

EditorWidget::EditorWidget(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("Editor"));
}

// Qt's own export turns a no-break space into a blank; the raw selection keeps every character.
QMimeData *EditorWidget::createMimeDataFromSelection() const
{
    QString text = textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    auto *mime = new QMimeData;
    mime->setText(text);
    return mime;
}

// A document never holds a character of value 0, so pasted or dropped text loses its NULs the
// way a loaded file loses its NUL bytes.
void EditorWidget::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    text.remove(QChar(0));
    insertPlainText(text);
    ensureCursorVisible();
}
