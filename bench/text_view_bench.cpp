// The text view on texts no other editor widget here can take: a single line of 100 MiB, with
// word wrap on and off, and a gigabyte of prose, each step timed in the user-interface thread's
// processor time up to its paint.  Beside them, in the same run, QPlainTextEdit and the view on
// a 10 MiB single line, the largest the old widget finishes with, for the ratio.

#include "bench_smoke.h"
#include "core/text/byte_block.h"
#include "core/text/document.h"
#include "english_text.h"
#include "ui/view/TextView.h"
#include "widget_bench.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <time.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {

using Ms = std::chrono::duration<double, std::milli>;
using ordelo::TextView;
using ordelo::core::Document;
using ordelo::core::TextBuffer;

Ms threadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return Ms(static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6);
}

double cpuMs(const std::function<void()> &work)
{
    const Ms start = threadCpu();
    work();
    return (threadCpu() - start).count();
}

void press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString &text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// A key and the paint that shows its result.
double step(QAbstractScrollArea &editor, Qt::Key key,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    return cpuMs([&] {
        press(&editor, key, modifiers, text);
        QApplication::sendPostedEvents();
        editor.viewport()->repaint();
    });
}

// A document of one line of words, size bytes long, held in place without a copy.
std::unique_ptr<Document> singleLine(std::size_t size)
{
    constexpr std::string_view kWords = "lorem ipsum dolor sit amet ";
    ordelo::core::ByteBlock block = ordelo::core::ByteBlock::allocate(size);
    for (std::size_t at = 0; at < size; at += kWords.size()) {
        std::memcpy(block.data() + at, kWords.data(), std::min(kWords.size(), size - at));
    }
    return std::make_unique<Document>(TextBuffer::adopt(std::move(block), size));
}

std::unique_ptr<Document> prose(std::size_t size)
{
    const std::string text = ordelo::bench::englishText(size);
    ordelo::core::ByteBlock block = ordelo::core::ByteBlock::allocate(text.size());
    std::memcpy(block.data(), text.data(), text.size());
    return std::make_unique<Document>(TextBuffer::adopt(std::move(block), text.size()));
}

struct Steps {
    double open = 0;
    double end = 0;
    double letter = 0;
    double arrow = 0;
    double page = 0;
};

// Makes an editor with make (its text in it), paints it, then times the keys; the editor goes
// at the end.  An unfocused editor does not blink, so nothing but the keys costs.
Steps measure(const std::function<std::unique_ptr<QAbstractScrollArea>()> &make)
{
    Steps steps;
    std::unique_ptr<QAbstractScrollArea> editor;
    steps.open = cpuMs([&] {
        editor = make();
        editor->resize(800, 600);
        editor->show();
        QApplication::sendPostedEvents();
        editor->viewport()->repaint();
    });
    steps.end = step(*editor, Qt::Key_End, Qt::ControlModifier);
    steps.letter = step(*editor, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    steps.arrow = step(*editor, Qt::Key_Left);
    press(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    editor->viewport()->repaint();
    steps.page = step(*editor, Qt::Key_PageDown);
    return steps;
}

Steps viewSteps(Document &document, bool wrap)
{
    const Steps steps = measure([&] {
        auto view = std::make_unique<TextView>(document);
        view->setWordWrap(wrap);
        return view;
    });
    // The letter typed goes again, so every round meets the same text.
    document.undo();
    return steps;
}

Steps plainSteps(const QString &text, bool wrap)
{
    return measure([&] {
        auto editor = std::make_unique<QPlainTextEdit>();
        editor->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        editor->setPlainText(text);
        return editor;
    });
}

void count(benchmark::State &state, const std::string &prefix, const Steps &steps, double rounds)
{
    state.counters[prefix + "open_ms"] = steps.open / rounds;
    state.counters[prefix + "ctrl_end_ms"] = steps.end / rounds;
    state.counters[prefix + "letter_ms"] = steps.letter / rounds;
    state.counters[prefix + "arrow_ms"] = steps.arrow / rounds;
    state.counters[prefix + "page_down_ms"] = steps.page / rounds;
}

Steps &operator+=(Steps &sum, const Steps &more)
{
    sum.open += more.open;
    sum.end += more.end;
    sum.letter += more.letter;
    sum.arrow += more.arrow;
    sum.page += more.page;
    return sum;
}

// One line of 100 MiB, word wrap on (1) or off (0).
void BM_ViewLongLine(benchmark::State &state)
{
    const bool wrap = state.range(0) != 0;
    const auto document = singleLine(ordelo::bench::benchBytes(std::size_t{100} << 20));
    Steps sum;
    for (auto _ : state) {
        sum += viewSteps(*document, wrap);
    }
    count(state, "", sum, static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ViewLongLine)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);

// The view and QPlainTextEdit on the same 10 MiB line, taking turns.
void BM_BesidePlainTextEdit(benchmark::State &state)
{
    const bool wrap = state.range(0) != 0;
    const std::size_t size = ordelo::bench::benchBytes(std::size_t{10} << 20);
    const auto document = singleLine(size);
    const std::string bytes = document->text().bytes();
    const QString text = QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    Steps view;
    Steps plain;
    for (auto _ : state) {
        view += viewSteps(*document, wrap);
        plain += plainSteps(text, wrap);
    }
    const auto rounds = static_cast<double>(state.iterations());
    count(state, "view_", view, rounds);
    count(state, "plain_", plain, rounds);
    state.counters["plain_over_view_letter"] = plain.letter / view.letter;
    state.counters["plain_over_view_open"] = plain.open / view.open;
    state.counters["plain_over_view_ctrl_end"] = plain.end / view.end;
}
BENCHMARK(BM_BesidePlainTextEdit)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// A gigabyte of prose in lines of about 70: a letter at the end and in the middle, Select
// all with Delete, and the Undo of that.
void BM_ViewBigDocument(benchmark::State &state)
{
    const auto document = prose(ordelo::bench::benchBytes(std::size_t{1} << 30));
    double open = 0;
    double end = 0;
    double middle = 0;
    double wipe = 0;
    double undo = 0;
    for (auto _ : state) {
        std::unique_ptr<TextView> view;
        open += cpuMs([&] {
            view = std::make_unique<TextView>(*document);
            view->resize(800, 600);
            view->show();
            QApplication::sendPostedEvents();
            view->viewport()->repaint();
        });
        press(view.get(), Qt::Key_End, Qt::ControlModifier);
        end += step(*view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        const std::uint64_t half = document->text().size() / 2;
        view->setSelection(half, half);
        view->viewport()->repaint();
        middle += step(*view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        press(view.get(), Qt::Key_A, Qt::ControlModifier);
        wipe += step(*view, Qt::Key_Delete);
        undo += step(*view, Qt::Key_Z, Qt::ControlModifier);
        if (document->text().size() < half) {
            state.SkipWithError("the undo did not bring the text back");
        }
        document->undo();
        document->undo();
    }
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["open_ms"] = open / rounds;
    state.counters["letter_at_end_ms"] = end / rounds;
    state.counters["letter_in_middle_ms"] = middle / rounds;
    state.counters["select_all_delete_ms"] = wipe / rounds;
    state.counters["undo_ms"] = undo / rounds;
}
BENCHMARK(BM_ViewBigDocument)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return ordelo::bench::runWidgetBenchmarks(argc, argv);
}
