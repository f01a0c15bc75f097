#include "ui/DocumentSave.h"

#include "core/safe_save.h"
#include "core/text/document_file.h"
#include "ui/ErrorReport.h"
#include "ui/Texts.h"

#include <cerrno>
#include <cstring>

#include <QFile>

namespace ordelo {

namespace {

QString cannotWrite(const QString &path, int code)
{
    // A pipe that stops reading is given up on after a while; the system's name for that
    // speaks of connections.
    const QString reason =
        code == ETIMEDOUT
            ? QStringLiteral("no byte was taken for %1 seconds").arg(core::kStallMillis / 1000)
            : QString::fromLocal8Bit(std::strerror(code));
    return QStringLiteral("Cannot write file %1: %2").arg(path, reason);
}

} // namespace

void setWriteFailureAfter(qint64 bytes)
{
    core::saveFaults().failWritesAfter = bytes;
}

void saveDocumentFile(const QString &path, const core::TextSnapshot &text)
{
    try {
        core::saveDocument(QFile::encodeName(path).toStdString(), text);
    } catch (const core::SaveFailure &failure) {
        if (failure.stage == core::SaveFailure::Stage::Create) {
            throw Error(cannotCreateText(path));
        }
        throw Error(cannotWrite(path, failure.code));
    }
}

} // namespace ordelo
