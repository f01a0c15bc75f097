#include "ui/FilePath.h"

#include "ui/ErrorReport.h"

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>

namespace ordelo {

namespace {

// The entries of folder whose names read as name.
QList<QByteArray> entriesReadAs(const QByteArray &folder, const QString &name)
{
    QList<QByteArray> found;
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(folder.constData()), ::closedir);
    if (!listing) {
        return found;
    }
    while (const dirent *entry = ::readdir(listing.get())) {
        if (QFile::decodeName(entry->d_name) == name) {
            found << QByteArray(entry->d_name);
        }
    }
    return found;
}

} // namespace

QString readablePath(const QByteArray &path)
{
    return QFile::decodeName(path);
}

QByteArray absolutePath(const QByteArray &path)
{
    QByteArray full = path;
    if (!path.startsWith('/')) {
        // The system's own bytes of the folder: Qt's current path is decoded text.
        const std::unique_ptr<char, void (*)(void *)> current(::getcwd(nullptr, 0), std::free);
        if (current) {
            full = QByteArray(current.get()) + '/' + path;
        }
    }
    // Cleaning looks only at '/' and '.', and Latin-1 carries every other byte through as it is.
    return QDir::cleanPath(QString::fromLatin1(full)).toLatin1();
}

QByteArray pathBytes(const QString &path)
{
    if (!path.contains(QChar::ReplacementCharacter)) {
        // A name without U+FFFD is valid text, and UTF-8 gives back the bytes it was read from.
        return QFile::encodeName(path);
    }
    QByteArray bytes;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        if (i > 0) {
            bytes += '/';
        }
        if (!part.contains(QChar::ReplacementCharacter)) {
            bytes += QFile::encodeName(part);
            continue;
        }
        const QList<QByteArray> entries = entriesReadAs(bytes.isEmpty() ? "." : bytes, part);
        if (entries.size() > 1) {
            throw Error(QStringLiteral("More than one file is named %1").arg(path));
        }
        bytes += entries.isEmpty() ? QFile::encodeName(part) : entries.constFirst();
    }
    return bytes;
}

} // namespace ordelo
