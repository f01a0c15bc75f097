#pragma once

#include <optional>

#include <QDebug>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ordelo::test {

// The output of a command-line tool the test reads results with, or nothing when it failed.
inline std::optional<QString> runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace ordelo::test
