#pragma once

#include <QByteArrayList>

class QMimeData;

namespace ordelo {

// The paths of the local files among dropped data, in their order, as the system's bytes; empty
// when there are none.
QByteArrayList droppedFiles(const QMimeData *data);

} // namespace ordelo
