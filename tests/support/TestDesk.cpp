#include "TestDesk.h"

#include "MDIEdit.h"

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

} // namespace ordelo::test
