#include "TestDesk.h"

#include "ui/DocumentFile.h"
#include "ui/MDIEdit.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>

namespace ordelo::test {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

Answer errorAnswer()
{
    Answer answer;
    answer.kind = QStringLiteral("error");
    return answer;
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Desk::Desk()
{
    frame.setEndHandler([] {});
    frame.show();
}

TEditForm &Desk::open(const QString &text)
{
    frame.New1->trigger();
    TEditForm *document = frame.activeDocument();
    document->setText(text);
    return *document;
}

FileDesk::FileDesk() : m_maxBytes(ordelo::maxDocumentBytes())
{
    frame.setEndHandler([this] { ++ends; });
}

FileDesk::~FileDesk()
{
    ordelo::setWriteFailureAfter(-1);
    ordelo::setMaxDocumentBytes(m_maxBytes);
}

TEditForm *FileDesk::openDocument(const QString &path, std::optional<Answer> after)
{
    script.answerOpen(path);
    if (after) {
        script.queue(std::move(*after));
    }
    frame.Open1->trigger();
    return frame.activeDocument();
}

QString FileDesk::makeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    return writeBytes(path, bytes) ? path : QString();
}

} // namespace ordelo::test
