/*
 * Gives the tests a platform whose dialogs answer from a script. Each dialog override builds an
 * Asked record and hands it to take. take logs it, checks that the answer at the front of the
 * queue is of the same kind, pops that answer, runs its during callback and returns it. The
 * override then turns the answer into the dialog's result. The answer helpers each queue one
 * Answer, so answers are used strictly in the order they were queued, whatever their kinds. A
 * question with no matching answer at the front fails the test and aborts the process.
 */
#include "ScriptedPlatform.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include <QTest>

namespace ordelo::test {

QString questionName(Question kind)
{
    // The names follow the enum's order. The static_assert ties the table's length to PageSetup's
    // value: PageSetup is 8, so there must be nine names.
    static const char *const names[] = {"message", "error", "input", "confirm",  "open",
                                        "save",    "font",  "print", "pagesetup"};
    static_assert(std::size(names) == static_cast<std::size_t>(Question::PageSetup) + 1);
    // Indexes by the enum's underlying value, so Message (0) gives "message".
    return QString::fromLatin1(names[static_cast<int>(kind)]);
}

// m_installed is remembered so the destructor undoes only an install this object made; an idle
// platform never touches the installed one.
ScriptedPlatform::ScriptedPlatform(Use use) : m_installed(use == Use::Installed)
{
    if (m_installed) {
        setPlatform(this);
    }
}

ScriptedPlatform::~ScriptedPlatform()
{
    if (m_installed) {
        setPlatform(nullptr);
    }
}

void ScriptedPlatform::queue(Answer answer)
{
    m_answers.push_back(std::move(answer));
}

void ScriptedPlatform::acknowledge(Question kind)
{
    queue({kind});
}

// A nullopt text queues a cancelled input prompt.
void ScriptedPlatform::answerInput(std::optional<QString> text)
{
    Answer answer{Question::Input};
    answer.text = std::move(text);
    queue(std::move(answer));
}

void ScriptedPlatform::answerConfirm(ConfirmAnswer value)
{
    Answer answer{Question::Confirm};
    answer.confirm = value;
    queue(std::move(answer));
}

// The default filterIndex of -1 leaves the dialog's offered filter as it was (see fileDialog).
void ScriptedPlatform::answerOpen(std::optional<QString> path, int filterIndex)
{
    Answer answer{Question::Open};
    answer.text = std::move(path);
    answer.filterIndex = filterIndex;
    queue(std::move(answer));
}

void ScriptedPlatform::answerSave(std::optional<QString> path, int filterIndex)
{
    Answer answer{Question::Save};
    answer.text = std::move(path);
    answer.filterIndex = filterIndex;
    queue(std::move(answer));
}

void ScriptedPlatform::answerFont(std::optional<QFont> font, std::optional<QColor> color)
{
    Answer answer{Question::Font};
    answer.font = std::move(font);
    answer.color = color;
    queue(std::move(answer));
}

void ScriptedPlatform::answerPrint(std::function<bool(QPrinter &)> onPrinter)
{
    Answer answer{Question::Print};
    answer.printer = std::move(onPrinter);
    queue(std::move(answer));
}

void ScriptedPlatform::answerPageSetup(std::function<bool(QPrinter &)> onPrinter)
{
    Answer answer{Question::PageSetup};
    answer.printer = std::move(onPrinter);
    queue(std::move(answer));
}

std::vector<Asked> ScriptedPlatform::asked(Question kind) const
{
    std::vector<Asked> result;
    for (const Asked &entry : m_asked) {
        if (entry.kind == kind) {
            result.push_back(entry);
        }
    }
    return result;
}

// Empties both the queue and the history, so pending() drops to 0 and a Desk will not complain of
// leftovers.
void ScriptedPlatform::clear()
{
    m_answers.clear();
    m_asked.clear();
}

// The question is recorded before the check, so asked() includes even the question that fails the
// test. Because only the front answer is looked at, a test must queue answers in exactly the order
// the program asks.
Answer ScriptedPlatform::take(const Asked &asked)
{
    m_asked.push_back(asked);
    if (m_answers.empty() || m_answers.front().kind != asked.kind) {
        // A question nobody scripted would hang a real user too: stop the test here.
        const QByteArray what = QStringLiteral("unexpected %1 \"%2\": \"%3\" (next answer: %4)")
                                    .arg(questionName(asked.kind), asked.title, asked.text,
                                         m_answers.empty() ? QStringLiteral("none")
                                                           : questionName(m_answers.front().kind))
                                    .toLocal8Bit();
        // qFail records the failure with the test; the message also goes to stderr before abort,
        // which stops the program from going on past a dialog nobody scripted.
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        std::fprintf(stderr, "FAIL: %s\n", what.constData());
        std::abort();
    }
    // The answer is popped before during runs, so a question asked from inside during, in a nested
    // event run, takes the next answer rather than this one.
    Answer answer = std::move(m_answers.front());
    m_answers.pop_front();
    if (answer.during) {
        answer.during();
    }
    return answer;
}

void ScriptedPlatform::showMessage(QWidget *, const QString &title, const QString &text)
{
    take({Question::Message, title, text});
}

void ScriptedPlatform::showError(QWidget *, const QString &title, const QString &text)
{
    take({Question::Error, title, text});
}

std::optional<QString> ScriptedPlatform::inputText(QWidget *, const QString &title,
                                                   const QString &prompt, const QString &text,
                                                   int maxLength)
{
    // The prompt goes in Asked's text field and the field's default text in initial.
    Asked asked{Question::Input, title, prompt, text, maxLength};
    return take(asked).text;
}

ConfirmAnswer ScriptedPlatform::confirm(QWidget *, const QString &title, const QString &text)
{
    return take({Question::Confirm, title, text}).confirm;
}

bool ScriptedPlatform::fileDialog(Question kind, FileDialogState &state)
{
    // The start path is recorded as the question's text, along with the offered filter. With no
    // path in the answer the result is false and the state is left alone. With a path, the path is
    // written back and the filter only when it is 0 or more; answerOpen("/x/a.txt") therefore
    // keeps the offered filter.
    Asked asked{kind, QString(), state.path};
    asked.filterIndex = state.filterIndex;
    const Answer answer = take(asked);
    if (!answer.text) {
        return false;
    }
    state.path = *answer.text;
    if (answer.filterIndex >= 0) {
        state.filterIndex = answer.filterIndex;
    }
    return true;
}

bool ScriptedPlatform::openFile(QWidget *, const QStringList &, FileDialogState &state)
{
    return fileDialog(Question::Open, state);
}

bool ScriptedPlatform::saveFile(QWidget *, const QStringList &, FileDialogState &state)
{
    return fileDialog(Question::Save, state);
}

std::optional<FontChoice> ScriptedPlatform::chooseFont(QWidget *, const FontChoice &initial)
{
    // The initial font is recorded as its toString text and the colour as its name. An answer
    // without a font cancels; an answer without a colour keeps the initial one.
    const Answer answer =
        take({Question::Font, QString(), initial.font.toString(), initial.color.name()});
    if (!answer.font) {
        return std::nullopt;
    }
    return FontChoice{*answer.font, answer.color.value_or(initial.color)};
}

bool ScriptedPlatform::printDialog(QWidget *, QPrinter &printer)
{
    // An answer with no callback counts as a cancel; otherwise the callback can set up the
    // printer, and its result decides.
    const Answer answer = take({Question::Print});
    return answer.printer && answer.printer(printer);
}

bool ScriptedPlatform::pageSetupDialog(QWidget *, QPrinter &printer)
{
    const Answer answer = take({Question::PageSetup});
    return answer.printer && answer.printer(printer);
}

} // namespace ordelo::test
