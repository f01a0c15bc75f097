#pragma once

#include <QStringList>

class QMimeData;

namespace ordelo {

// The local files among dropped data, in their order; empty when there are none.
QStringList droppedFiles(const QMimeData *data);

} // namespace ordelo
