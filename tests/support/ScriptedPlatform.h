#pragma once

#include "ui/Platform.h"

#include <deque>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QPrinter;

namespace ordelo::test {

// The kinds of question the program can ask, one for each dialog of the platform.
enum class Question { Message, Error, Input, Confirm, Open, Save, Font, Print, PageSetup };

// The kind's name as a failure message shows it.
QString questionName(Question kind);

// One question the program asked, as the user would have seen it.
struct Asked {
    Question kind = Question::Message;
    QString title{};
    QString text{};    // message, prompt or question; the start path for file dialogs
    QString initial{}; // the input field's text; the font dialog's colour as #rrggbb
    int maxLength = 0;
    int filterIndex = 0;
};

// An answer for the next question of a kind.  A file answer is the path (nothing: cancel); an
// input answer the text (nothing: cancel); a print answer runs on the printer (false: cancel).
struct Answer {
    Question kind = Question::Message;
    std::optional<QString> text{};
    ConfirmAnswer confirm = ConfirmAnswer::Cancel;
    std::optional<QFont> font{};
    std::optional<QColor> color{}; // for font answers: the colour chosen (nothing keeps it)
    std::function<bool(QPrinter &)> printer{};
    int filterIndex = -1; // for file answers: the filter chosen (-1 keeps the offered one)
    std::function<void()> during{}; // runs while the question is open (events of a nested run)
};

// A platform that answers from a queue and records what was asked.  A question without a
// queued answer fails the test at once.  Installed for as long as it lives, unless idle: then
// the platform's own dialogs stay in place.
class ScriptedPlatform final : public Platform {
public:
    enum class Use { Installed, Idle };

    explicit ScriptedPlatform(Use use = Use::Installed);
    ~ScriptedPlatform() override;
    ScriptedPlatform(const ScriptedPlatform &) = delete;
    ScriptedPlatform &operator=(const ScriptedPlatform &) = delete;

    // Queue answers.
    void acknowledge(Question kind = Question::Message);
    void answerInput(std::optional<QString> text);
    void answerConfirm(ConfirmAnswer answer);
    void answerOpen(std::optional<QString> path, int filterIndex = -1);
    void answerSave(std::optional<QString> path, int filterIndex = -1);
    void answerFont(std::optional<QFont> font, std::optional<QColor> color = std::nullopt);
    void answerPrint(std::function<bool(QPrinter &)> onPrinter);
    void answerPageSetup(std::function<bool(QPrinter &)> onPrinter);
    void queue(Answer answer);

    void setHasPrinter(bool has) { m_hasPrinter = has; }

    const std::vector<Asked> &asked() const { return m_asked; }
    std::vector<Asked> asked(Question kind) const;
    int pending() const { return static_cast<int>(m_answers.size()); }
    void clear();

    // Says the test leaves answers unused on purpose, so the desk does not fail it for them.
    void expectLeftovers() { m_leftoversExpected = true; }
    bool leftoversExpected() const { return m_leftoversExpected; }

    void showMessage(QWidget *parent, const QString &title, const QString &text) override;
    void showError(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> inputText(QWidget *parent, const QString &title, const QString &prompt,
                                     const QString &text, int maxLength) override;
    ConfirmAnswer confirm(QWidget *parent, const QString &title, const QString &text) override;
    bool openFile(QWidget *parent, const QStringList &filters, FileDialogState &state) override;
    bool saveFile(QWidget *parent, const QStringList &filters, FileDialogState &state) override;
    std::optional<FontChoice> chooseFont(QWidget *parent, const FontChoice &initial) override;
    bool hasPrinter() override { return m_hasPrinter; }
    bool printDialog(QWidget *parent, QPrinter &printer) override;
    bool pageSetupDialog(QWidget *parent, QPrinter &printer) override;

private:
    Answer take(const Asked &asked);
    bool fileDialog(Question kind, FileDialogState &state);

    std::deque<Answer> m_answers;
    std::vector<Asked> m_asked;
    bool m_hasPrinter = true;
    bool m_installed;
    bool m_leftoversExpected = false;
};

} // namespace ordelo::test
