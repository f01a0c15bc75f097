#pragma once

#include <stdexcept>

#include <QString>

class QWidget;

namespace ordelo {

// An error of the program, with the message the user reads.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The message as the error box shows it: a full stop is added when the last character sorts
// after '.'.
QString errorBoxText(const QString &message);

// Shows the error box for message.
void reportError(QWidget *parent, const QString &message);

// Runs a handler so that no exception crosses the event loop: an error ends the handler and is
// shown in the error box.  Returns false when the handler ended with an error.
template <class F> bool guarded(QWidget *parent, F &&handler)
{
    try {
        handler();
        return true;
    } catch (const Error &error) {
        reportError(parent, error.message());
    } catch (const std::exception &error) {
        reportError(parent, QString::fromLocal8Bit(error.what()));
    }
    return false;
}

} // namespace ordelo
