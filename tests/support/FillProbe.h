#pragma once

#include "ui/MDIEdit.h"
#include "ui/view/TextView.h"

#include <functional>

#include <QApplication>
#include <QEvent>
#include <QPointer>

namespace ordelo::test {

// Calls back once while the text of the next document window to be shown goes in: a look at
// the program in the middle of filling an editor, where no events run.
class FillProbe final : public QObject {
public:
    explicit FillProbe(std::function<void()> during) : m_during(std::move(during))
    {
        qApp->installEventFilter(this);
    }
    ~FillProbe() override
    {
        qApp->removeEventFilter(this);
        if (m_document) {
            m_document->document().unsubscribe(m_listener);
        }
    }
    Q_DISABLE_COPY_MOVE(FillProbe)

    int calls() const { return m_calls; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *document = qobject_cast<TEditForm *>(watched);
        if (event->type() == QEvent::Show && document && !m_watching) {
            m_watching = true;
            m_document = document;
            m_listener = document->document().onChange([this](const core::TextChange &) {
                if (m_calls++ == 0) {
                    m_during();
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_during;
    bool m_watching = false;
    QPointer<TEditForm> m_document;
    int m_listener = 0;
    int m_calls = 0;
};

// The pointer the program shows instead of the widgets' own, if any.
inline Qt::CursorShape overrideShape()
{
    const QCursor *cursor = QApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::ArrowCursor;
}

} // namespace ordelo::test
