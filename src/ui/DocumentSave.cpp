#include "ui/DocumentSave.h"

#include "core/text/document_file.h"
#include "ui/ErrorReport.h"
#include "ui/FilePath.h"
#include "ui/Texts.h"

#include <cerrno>
#include <cstring>

namespace ordelo {

namespace {

QString reason(int code)
{
    // A pipe that stops reading is given up on after a while; the system's name for that
    // speaks of connections.
    if (code == ETIMEDOUT) {
        return QStringLiteral("no byte was taken for %1 seconds").arg(core::kStallMillis / 1000);
    }
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

QString saveFailureText(const QString &path, const core::SaveFailure &failure)
{
    if (failure.stage == core::SaveFailure::Stage::Create) {
        const QString text = cannotCreateText(path);
        return failure.code == 0 ? text : QStringLiteral("%1: %2").arg(text, reason(failure.code));
    }
    QString text = QStringLiteral("Cannot write file %1").arg(path);
    if (failure.code != 0) {
        text += QStringLiteral(": ") + reason(failure.code);
    }
    if (!failure.recoveryPath.empty()) {
        // The file holds neither text now; the user must know where the old one went.
        text += QStringLiteral(". Its old text is kept in %1")
                    .arg(readablePath(QByteArray::fromStdString(failure.recoveryPath)));
    }
    return text;
}

void setWriteFailureAfter(qint64 bytes)
{
    core::saveFaults().failWritesAfter = bytes;
}

void saveDocumentFile(const QByteArray &path, const core::TextSnapshot &text)
{
    try {
        core::saveDocument(path.toStdString(), text);
    } catch (const core::SaveFailure &failure) {
        throw Error(saveFailureText(readablePath(path), failure));
    }
}

void saveDocumentFile(const QString &path, const core::TextSnapshot &text)
{
    saveDocumentFile(pathBytes(path), text);
}

} // namespace ordelo
