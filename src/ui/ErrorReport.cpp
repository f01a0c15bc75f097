/*
 * Carries user messages in exceptions and shows them in the platform's error box, titled with the
 * program's name.
 */
#include "ui/ErrorReport.h"

#include "ui/Platform.h"
#include "ui/Texts.h"

namespace ordelo {

Error::Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
{
}

QString errorBoxText(const QString &message)
{
    // "Disk full" gains a full stop; a message ending in '.', '!' or ')' sorts no later and stays.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
        return message + QLatin1Char('.');
    }
    return message;
}

void reportError(QWidget *parent, const QString &message)
{
    platform().showError(parent, QString::fromLatin1(kAppTitle), errorBoxText(message));
}

} // namespace ordelo
