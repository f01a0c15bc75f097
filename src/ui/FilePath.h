#pragma once

#include <QByteArray>
#include <QString>

namespace ordelo {

// A file's path is its bytes: the system takes any byte but '/' and NUL in a name, UTF-8 or not,
// so a path reaches open() and rename() exactly as it came.  Only what people read of it is text.

// The path as people read it: bytes that are not UTF-8 show as U+FFFD.  For showing only; two
// different paths may read the same.
QString readablePath(const QByteArray &path);

// The path made absolute against the current folder and rid of "." and ".." parts, the other
// bytes left as they are.
QByteArray absolutePath(const QByteArray &path);

// The bytes of a path a dialog chose by its readable name.  A part that holds U+FFFD may stand for
// bytes that are not UTF-8, so it is the entry of its folder that reads as it; a part no entry
// reads as is a new name, written as UTF-8.  Throws when more than one entry reads as it.
QByteArray pathBytes(const QString &path);

} // namespace ordelo
