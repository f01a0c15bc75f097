#include "DocumentFile.h"

#include "ErrorReport.h"
#include "core/text_format.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextDocument>

namespace ordelo {

namespace {

// The editor's positions are 32-bit; stay well below that.
qint64 g_maxDocumentBytes = qint64(1) << 30;
qint64 g_writeFailureAfter = -1;

std::u16string_view utf16View(const QString &text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()),
            static_cast<std::size_t>(text.size())};
}

// Writes in slices so that a failure part-way can be simulated in tests.
bool writeAll(QIODevice &device, const std::string &bytes)
{
    constexpr qint64 kSlice = qint64(1) << 20;
    qint64 written = 0;
    const auto total = static_cast<qint64>(bytes.size());
    while (written < total) {
        qint64 slice = std::min(kSlice, total - written);
        if (g_writeFailureAfter >= 0) {
            if (written >= g_writeFailureAfter) {
                return false;
            }
            slice = std::min(slice, g_writeFailureAfter - written);
        }
        const qint64 n = device.write(bytes.data() + written, slice);
        if (n <= 0) {
            return false;
        }
        written += n;
    }
    return true;
}

QString cannotCreate(const QString &path)
{
    return QStringLiteral("Cannot create file %1").arg(path);
}

// Devices and pipes are written into; renaming over them would replace them.
void writeInPlace(const QString &path, const std::string &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(cannotCreate(path));
    }
    if (!writeAll(file, bytes) || !file.flush()) {
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
    }
}

} // namespace

qint64 maxDocumentBytes()
{
    return g_maxDocumentBytes;
}

void setMaxDocumentBytes(qint64 bytes)
{
    g_maxDocumentBytes = bytes;
}

void setWriteFailureAfter(qint64 bytes)
{
    g_writeFailureAfter = bytes;
}

QByteArray readDocumentFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Error(QStringLiteral("Cannot open file %1").arg(path));
    }
    if (file.size() > g_maxDocumentBytes) {
        throw Error(QStringLiteral("File %1 is too large to open").arg(path));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw Error(QStringLiteral("Cannot open file %1").arg(path));
    }
    if (bytes.size() > g_maxDocumentBytes) {
        throw Error(QStringLiteral("File %1 is too large to open").arg(path));
    }
    return bytes;
}

QString decodeDocument(const QByteArray &bytes)
{
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!core::needsTable(view)) {
        return QString::fromLatin1(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    const std::size_t n = core::decodeBytes(view, reinterpret_cast<char16_t *>(text.data()));
    text.truncate(static_cast<qsizetype>(n));
    return text;
}

QString documentText(const QTextDocument &document)
{
    // Widened in place from the end: on a large document a second buffer of its size costs more
    // in fresh memory than the copying, and a Cypher run starts with this text.
    QString text = document.toRawText();
    const auto isBreak = [](QChar c) {
        return c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
    };
    const auto breaks = static_cast<qsizetype>(std::count_if(text.cbegin(), text.cend(), isBreak));
    const qsizetype rawSize = text.size();
    text.resize(rawSize + breaks);
    QChar *in = text.data() + rawSize;
    QChar *out = text.data() + text.size();
    // Once the two meet, no break is left in front of them.
    while (in != out) {
        const QChar c = *--in;
        if (isBreak(c)) {
            *--out = QLatin1Char('\n');
            *--out = QLatin1Char('\r');
        } else {
            *--out = c;
        }
    }
    return text;
}

std::string encodeDocument(const QTextDocument &document, const QString &path)
{
    const QString raw = document.toRawText();
    std::string bytes;
    const core::EncodeResult result = core::encodeText(utf16View(raw), bytes);
    if (!result.ok) {
        const auto line = core::lineOfIndex(utf16View(raw), result.badIndex);
        throw Error(QStringLiteral("Cannot save file %1: line %2 holds a character that a "
                                   "plain-text file cannot store")
                        .arg(path, QString::number(line)));
    }
    return bytes;
}

void writeDocumentFile(const QString &path, const std::string &bytes)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir()) {
        writeInPlace(path, bytes);
        return;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Error(cannotCreate(path));
    }
    if (!writeAll(file, bytes)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, reason));
    }
    if (!file.commit()) {
        throw Error(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
    }
}

} // namespace ordelo
