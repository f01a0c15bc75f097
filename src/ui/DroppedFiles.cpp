#include "ui/DroppedFiles.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace ordelo {

QByteArrayList droppedFiles(const QMimeData *data)
{
    QByteArrayList paths;
    if (!data || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile()) {
            continue;
        }
        // The address carries the name's bytes percent-encoded; decoded as text, bytes that are
        // not UTF-8 would become U+FFFD and name another file.
        QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        if (!url.host().isEmpty()) {
            // As Qt's own local file name has it: a host comes first, as a network share's.
            path.prepend(QByteArray("//") + QFile::encodeName(url.host()) +
                         (path.startsWith('/') ? "" : "/"));
        }
        paths << path;
    }
    return paths;
}

} // namespace ordelo
