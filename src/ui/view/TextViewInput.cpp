/*
 * Turns keyboard, mouse, wheel, focus, timer, resize and font events into caret moves, selections,
 * edits and scrolling for TextView. Key presses go through clipboard, motion, edit and typing
 * handlers in turn. Motions resolve a target byte offset through target(), which steps by
 * grapheme, word, row, page or line using the laid-out pieces from spotOf and their QTextLayout
 * cursor positions, and then hands it to setSelection or moveCaret and ensureCaretVisible. Mouse
 * presses hit-test a point to a byte offset; single, double and triple clicks make a plain, word
 * or line selection, and m_clickedWord or m_clickedLine makes later drags grow by that unit. A
 * drag beyond the viewport runs m_autoScroll, and m_goalX keeps the column that vertical moves aim
 * for.
 */
#include "ui/view/TextView.h"

#include <algorithm>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextLine>
#include <QWheelEvent>

namespace ordelo {

namespace {

// How often a drag past an edge scrolls a row.
constexpr int kAutoScrollMs = 50;

// Pairs the plain and the Shift form of one standard key with the motion both perform; the motion
// is kept as an int and cast back to Motion in moveKey.
struct MoveKey {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    int motion;
};

// The marks a double click takes as a run of their own, apart from the letters beside them.
bool isWordMark(QChar c)
{
    static const QString marks = QStringLiteral(".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\");
    return marks.contains(c);
}

} // namespace

void TextView::keyPressEvent(QKeyEvent *event)
{
    m_selectionMoved = false;
    // The handlers are tried in this order and the first to claim the key wins, so a clipboard
    // shortcut is never read as a motion or as typed text; offerPrimary runs after any handled
    // key, as the key may have changed the selection.
    if (clipboardKey(event) || moveKey(event) || editKey(event) || typeKey(event)) {
        event->accept();
        offerPrimary();
        return;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        // Tab is never typed: it moves the focus on.
        focusNextPrevChild(event->key() == Qt::Key_Tab);
        event->accept();
        return;
    }
    // Keys no handler claims, Tab aside, go to the scroll area, which may scroll by them.
    QAbstractScrollArea::keyPressEvent(event);
}

bool TextView::moveKey(QKeyEvent *event)
{
    static const MoveKey keys[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, int(Motion::NextChar)},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
         int(Motion::PreviousChar)},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, int(Motion::NextWord)},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord,
         int(Motion::PreviousWord)},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, int(Motion::NextLine)},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
         int(Motion::PreviousLine)},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, int(Motion::NextPage)},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
         int(Motion::PreviousPage)},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine,
         int(Motion::StartOfLine)},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, int(Motion::EndOfLine)},
        {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock,
         int(Motion::StartOfBlock)},
        {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, int(Motion::EndOfBlock)},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
         int(Motion::StartOfDocument)},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
         int(Motion::EndOfDocument)},
    };
    for (const MoveKey &key : keys) {
        // The Shift form is tested first; when it matches, the anchor stays put and only the caret
        // moves.
        const bool select = event->matches(key.select);
        if (!select && !event->matches(key.move)) {
            continue;
        }
        const auto motion = static_cast<Motion>(key.motion);
        // Up or Down on the first or last row is settled by lineEdgeKey and never reaches the row
        // arithmetic below.
        if ((motion == Motion::NextLine || motion == Motion::PreviousLine) &&
            lineEdgeKey(motion == Motion::NextLine, select)) {
            return true;
        }
        const bool vertical = motion == Motion::NextLine || motion == Motion::PreviousLine ||
                              motion == Motion::NextPage || motion == Motion::PreviousPage;
        // A negative m_goalX means no column is remembered, so the first of a run of vertical
        // moves takes the caret's current x.
        if (vertical && m_goalX < 0) {
            m_goalX = caretX(spotOf(m_position));
        }
        std::uint64_t to = 0;
        if (!select && hasSelection() &&
            (motion == Motion::NextChar || motion == Motion::PreviousChar)) {
            // An arrow first collapses the selection to its side.
            to = motion == Motion::NextChar ? std::max(m_anchor, m_position)
                                            : std::min(m_anchor, m_position);
        } else {
            to = target(motion, m_position);
        }
        // setSelection is given the goal column back afterwards, so Down, Down, Down keeps aiming
        // at the column the run began in even after passing a shorter row.
        const qreal goal = m_goalX;
        setSelection(select ? m_anchor : to, to);
        if (vertical) {
            m_goalX = goal;
        }
        ensureCaretVisible();
        return true;
    }
    return false;
}

bool TextView::lineEdgeKey(bool down, bool select)
{
    Place place = spotOf(m_position).place;
    // moveRows advances the place by up to one row and returns how many rows it moved; a nonzero
    // count means a row exists, and the ordinary vertical move handles it.
    if (moveRows(place, down ? 1 : -1) != 0) {
        return false;
    }
    // With no row beyond the caret's, Shift selects on to the text's edge, and a bare arrow
    // leaves caret, selection and column as they were.
    if (select) {
        setSelection(m_anchor, down ? m_text.size() : 0);
        ensureCaretVisible();
    }
    // The key counts as handled even when nothing changes, so it is not passed on to the scroll
    // area.
    return true;
}

std::uint64_t TextView::target(Motion motion, std::uint64_t offset)
{
    // Line motions follow screen rows, which differ from the text's lines when wrapping is on,
    // while Block motions use the text's own lines through lineStart and lineEnd.
    switch (motion) {
    case Motion::NextChar:
        return visualMove(offset, false);
    case Motion::PreviousChar:
        return visualMove(offset, true);
    case Motion::NextWord:
        return wordMove(offset, true);
    case Motion::PreviousWord:
        return wordMove(offset, false);
    case Motion::NextLine:
        return verticalMove(offset, 1, false);
    case Motion::PreviousLine:
        return verticalMove(offset, -1, false);
    case Motion::NextPage:
        // A page is fullRows() rows; verticalMove also scrolls the view by the same amount.
        return verticalMove(offset, fullRows(), true);
    case Motion::PreviousPage:
        return verticalMove(offset, -fullRows(), true);
    case Motion::StartOfLine:
        return rowEdge(offset, false);
    case Motion::EndOfLine:
        return rowEdge(offset, true);
    case Motion::StartOfBlock:
        return m_text.lineStart(m_text.lineOfOffset(offset));
    case Motion::EndOfBlock:
        return m_text.lineEnd(m_text.lineOfOffset(offset));
    case Motion::StartOfDocument:
        return 0;
    case Motion::EndOfDocument:
        return m_text.size();
    }
    return offset;
}

std::uint64_t TextView::visualMove(std::uint64_t offset, bool left)
{
    const Spot spot = spotOf(offset);
    const QTextLayout &layout = spot.laid->layout;
    const int unit = static_cast<int>(spot.unit);
    // Left and right cursor positions follow visual order, so in right-to-left text Left moves
    // toward the logical end; unit is a UTF-16 index inside the piece's layout.
    const int moved = left ? layout.leftCursorPosition(unit) : layout.rightCursorPosition(unit);
    const std::uint64_t start = spot.lineStart + spot.laid->start;
    if (moved != unit) {
        // byteOf maps the layout's UTF-16 index back to a byte within the piece, and start adds
        // the offset of the line and the piece in the text.
        return start + spot.laid->text.byteOf(moved);
    }
    // At the visual edge of a piece: on to the neighbouring piece or line, in the reading
    // direction that edge faces.
    const bool forward = left == spot.laid->text.text().isRightToLeft();
    const std::uint64_t end = start + spot.laid->text.bytes();
    if (forward) {
        // Inside the piece the caret first jumps to its end; from the end it steps one code point,
        // into the next piece or onto the next line.
        return offset < end ? end : nextCodePoint(offset);
    }
    if (offset > start) {
        return start;
    }
    // At a piece's start the caret lands on the last cursor position of the previous piece on the
    // same line, found by stepping back once from that piece's end.
    if (spot.piece > 0) {
        const auto before = laid(spot.place.line, spot.piece - 1);
        const int last =
            before->layout.previousCursorPosition(static_cast<int>(before->text.units()));
        return spot.lineStart + before->start + before->text.byteOf(last);
    }
    // At the start of the line's first piece, one code point back reaches the previous line.
    return previousCodePoint(offset);
}

std::uint64_t TextView::wordMove(std::uint64_t offset, bool forward)
{
    const Spot spot = spotOf(offset);
    const QTextLayout &layout = spot.laid->layout;
    const int unit = static_cast<int>(spot.unit);
    const std::uint64_t start = spot.lineStart + spot.laid->start;
    const int moved = forward ? layout.nextCursorPosition(unit, QTextLayout::SkipWords)
                              : layout.previousCursorPosition(unit, QTextLayout::SkipWords);
    if (moved != unit) {
        return start + spot.laid->text.byteOf(moved);
    }
    // At the end of a piece, a word move forward only steps one code point, into the next piece or
    // line.
    if (forward) {
        return nextCodePoint(offset);
    }
    if (spot.piece > 0) {
        const auto before = laid(spot.place.line, spot.piece - 1);
        // Backward into the previous piece lands on the start of its last word.
        const int last = before->layout.previousCursorPosition(
            static_cast<int>(before->text.units()), QTextLayout::SkipWords);
        return spot.lineStart + before->start + before->text.byteOf(last);
    }
    return previousCodePoint(offset);
}

std::uint64_t TextView::rowEdge(std::uint64_t offset, bool end)
{
    const std::uint64_t line = m_text.lineOfOffset(offset);
    // Without wrapping every line is one row, so the row's edges are the line's edges.
    if (!m_wrap) {
        return end ? m_text.lineEnd(line) : m_text.lineStart(line);
    }
    const Spot spot = spotOf(offset);
    const QTextLine row = spot.laid->layout.lineAt(spot.place.row);
    const std::uint64_t start = spot.lineStart + spot.laid->start;
    if (!end) {
        return start + spot.laid->text.byteOf(row.textStart());
    }
    int unit = row.textStart() + row.textLength();
    // A wrapped row ends before the blank it wrapped at, so the caret stays on it.
    const QString &text = spot.laid->text.text();
    // Only a row that is not the piece's last and is not empty is trimmed; for a wrapped row
    // "hello " with textStart 0 and length 6, unit drops from 6 to 5, so End stops after "hello"
    // rather than at the next row's start.
    if (spot.place.row + 1 < spot.laid->rows && unit > row.textStart() &&
        text.at(unit - 1).isSpace()) {
        --unit;
    }
    return boundary(start + spot.laid->text.byteOf(unit));
}

std::uint64_t TextView::verticalMove(std::uint64_t offset, int rows, bool page)
{
    Place place = spotOf(offset).place;
    // place is moved in place; moved counts how many of the asked rows existed.
    const int moved = moveRows(place, rows);
    if (page) {
        scrollRows(rows);
    }
    // A line move falls short only when moved is 0, and then the caret stays; a page that falls
    // short, say 30 rows asked with 10 left, goes to the very start or end of the text.
    if (moved < std::abs(rows)) {
        if (page || moved == 0) {
            return moved == 0 && !page ? offset : (rows > 0 ? m_text.size() : 0);
        }
    }
    return offsetAt(place, m_goalX);
}

std::uint64_t TextView::nextGrapheme(std::uint64_t offset)
{
    const Spot spot = spotOf(offset);
    const int unit = static_cast<int>(spot.unit);
    // Stepping by cursor position keeps a grapheme cluster whole; at the piece's end the layout
    // gives the same unit back, so one code point is taken instead.
    const int next = spot.laid->layout.nextCursorPosition(unit);
    if (next == unit) {
        return nextCodePoint(offset);
    }
    return spot.lineStart + spot.laid->start + spot.laid->text.byteOf(next);
}

bool TextView::editKey(QKeyEvent *event)
{
    const std::uint64_t caret = m_position;
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    // The branch order matters: the selection branch comes before the word deletions, so
    // Ctrl+Backspace with a selection removes only the selection.
    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo) ||
               (ctrl && event->key() == Qt::Key_Y && !shift) ||
               (ctrl && shift && event->key() == Qt::Key_Z)) {
        redo();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        // Enter and Shift+Enter both insert a CR LF pair as a typing edit.
        replaceSelection("\r\n", core::EditGrouping::Typing);
    } else if (hasSelection() &&
               (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace ||
                event->matches(QKeySequence::DeleteStartOfWord) ||
                event->matches(QKeySequence::DeleteEndOfWord))) {
        removeSelectedText();
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        // Word deletions are separate undo steps, unlike typing, which may group.
        removeRange(wordMove(caret, false), caret, core::EditGrouping::Separate);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        removeRange(caret, wordMove(caret, true), core::EditGrouping::Separate);
    } else if (event->key() == Qt::Key_Backspace && !ctrl) {
        // Backspace removes one code point, so a cluster of a base and its marks is unpicked one
        // code point at a time, while Delete removes a whole grapheme.
        removeRange(previousCodePoint(caret), caret, core::EditGrouping::Typing);
    } else if (event->matches(QKeySequence::Delete)) {
        const std::uint64_t next = nextGrapheme(caret);
        m_document.edit(caret, next - caret, {}, core::EditGrouping::Typing);
        // The caret stays where it was, now in front of the text that followed the deleted
        // grapheme, and the selection is collapsed.
        moveCaret(caret, caret);
        ensureCaretVisible();
    } else {
        return false;
    }
    return true;
}

bool TextView::typeKey(QKeyEvent *event)
{
    const QString text = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Ctrl alone makes a command, not a character; Ctrl with Alt is AltGr on some keyboards.
    if (text.isEmpty() || ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))) {
        return false;
    }
    for (const QChar c : text) {
        // A key whose text holds a control character, such as Escape, is not typed and falls
        // through to the base class.
        if (c.category() == QChar::Other_Control) {
            return false;
        }
    }
    // When bytesToInsert gives nothing, nothing is inserted, yet the key is still consumed.
    if (const std::optional<std::string> bytes = bytesToInsert(text)) {
        replaceSelection(*bytes, core::EditGrouping::Typing);
    }
    return true;
}

std::uint64_t TextView::hitTest(QPoint point)
{
    const std::vector<ScreenRow> rows = screenRows();
    // Row index is y over the row height clamped to the shown rows; with a row height of 20, y 45
    // picks row 2, and any y above or below the view picks the first or last row.
    const int index = std::clamp(point.y() / m_rowHeight, 0, static_cast<int>(rows.size()) - 1);
    const ScreenRow &row = rows.at(static_cast<std::size_t>(std::max(index, 0)));
    // Turns widget x into text x by removing the margin and adding the horizontal scroll.
    const qreal x = point.x() - kMargin + static_cast<qreal>(m_xOffset);
    const ScreenPiece *piece = &row.pieces.front();
    // The last piece starting at or left of x wins; a point left of every piece gets the first
    // one.
    for (const ScreenPiece &across : row.pieces) {
        if (x >= across.x) {
            piece = &across;
        }
    }
    // A drag above the first row of the text reaches its start.
    if (point.y() < 0 && index == 0 && m_top == Place{}) {
        return 0;
    }
    const QTextLine line = piece->laid->layout.lineAt(piece->row);
    // xToCursor gives the cursor position nearest x inside that piece's row.
    const int unit = line.xToCursor(x - piece->x);
    return boundary(row.lineStart + piece->laid->start + piece->laid->text.byteOf(unit));
}

std::pair<std::uint64_t, std::uint64_t> TextView::wordAt(std::uint64_t offset)
{
    const Spot spot = spotOf(offset);
    const QString &text = spot.laid->text.text();
    const QTextLayout &layout = spot.laid->layout;
    const std::uint64_t start = spot.lineStart + spot.laid->start;
    const auto size = static_cast<int>(text.size());
    // For "foo bar", unit 5 walks back to the word start 4 and the run "bar" gives units 4 to 7;
    // unit 3, the blank after "foo", walks back to 0 and gives "foo".
    int from = static_cast<int>(spot.unit);
    if (from == size) {
        // At the end of a line only a word before the caret is taken, never a blank or a mark.
        if (from == 0 || text.at(from - 1).isSpace() || isWordMark(text.at(from - 1))) {
            return {offset, offset};
        }
        from = layout.previousCursorPosition(from, QTextLayout::SkipWords);
    } else {
        // The word or run of marks the caret stands before, or the one it ends at a blank.
        from = layout.previousCursorPosition(from + 1, QTextLayout::SkipWords);
    }
    int to = from;
    // A run is either all marks or all other non-blank characters, so "a.b" splits into "a", "."
    // and "b".
    const bool marks = to < size && isWordMark(text.at(to));
    while (to < size && !text.at(to).isSpace() && isWordMark(text.at(to)) == marks) {
        ++to;
    }
    // Returns a byte range, from inclusive and to exclusive; the two are equal when there is no
    // word.
    return {start + spot.laid->text.byteOf(from), start + spot.laid->text.byteOf(to)};
}

void TextView::extendByWords(QPoint point)
{
    const std::uint64_t offset = hitTest(point);
    const auto [clickedFrom, clickedTo] = *m_clickedWord;
    // While the pointer is over the word first clicked, the selection shrinks back to just that
    // word.
    if (offset >= clickedFrom && offset <= clickedTo) {
        moveCaret(clickedFrom, clickedTo);
        return;
    }
    const auto [from, to] = wordAt(offset);
    const Spot first = spotOf(from);
    const Spot last = spotOf(to);
    // A word that is empty or crosses into another row is not taken.
    if (from == to || first.place != last.place) {
        return;
    }
    // Only a word under the pointer counts, and it is taken once the pointer is past its middle.
    const qreal x = point.x() - kMargin + static_cast<qreal>(m_xOffset);
    const qreal left = caretX(first);
    const qreal right = caretX(last);
    // min and max let a right-to-left word, whose left edge is its end, be tested the same way.
    if (x < std::min(left, right) || x > std::max(left, right)) {
        return;
    }
    const std::uint64_t position = std::abs(x - left) < std::abs(right - x) ? from : to;
    // The anchor goes to the clicked word's far edge, so the clicked word stays selected whichever
    // way the drag goes.
    moveCaret(offset < clickedFrom ? clickedTo : clickedFrom, position);
}

std::pair<std::uint64_t, std::uint64_t> TextView::lineWithBreak(std::uint64_t offset) const
{
    const std::uint64_t line = m_text.lineOfOffset(offset);
    // The range ends at the next line's start, taking the break with it; the last line ends at the
    // text's end.
    const std::uint64_t end =
        line + 1 < m_text.lineCount() ? m_text.lineStart(line + 1) : m_text.size();
    return {m_text.lineStart(line), end};
}

void TextView::extendByLines(QPoint point)
{
    const auto [clickedFrom, clickedTo] = *m_clickedLine;
    const auto [from, to] = lineWithBreak(hitTest(point));
    // As with words, the anchor sits on the clicked line's far edge, so that line stays selected
    // whichever way the drag goes.
    if (from < clickedFrom) {
        moveCaret(clickedTo, from);
    } else if (to > clickedTo) {
        moveCaret(clickedFrom, to);
    } else {
        moveCaret(clickedFrom, clickedTo);
    }
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    m_selectionMoved = false;
    // What was being composed goes in where it was typed, and then the press acts on the text
    // as it showed.
    commitPreedit();
    if (event->button() == Qt::MiddleButton) {
        // The middle button inserts through pastePrimary at the pressed point, and the press does
        // nothing more.
        pastePrimary(event->position().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const std::uint64_t offset = hitTest(point);
    // A press while the triple-click timer runs and near the double-click point selects the whole
    // line.
    if (m_tripleClick.isActive() &&
        (point - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_tripleClick.stop();
        m_clickedWord.reset();
        // The line with its break, so that Delete then takes the whole line away; a drag that
        // goes on from here grows the selection a line at a time.
        const auto [from, to] = lineWithBreak(offset);
        setSelection(from, to);
        m_clickedLine = {from, to};
        m_dragging = true;
        offerPrimary();
        return;
    }
    m_clickedWord.reset();
    m_clickedLine.reset();
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    // A plain press that pressInSelection claims does nothing more here.
    if (!extend && pressInSelection(point, offset)) {
        return;
    }
    // Shift keeps the old anchor and moves only the caret; a plain press collapses to the hit
    // offset.
    setSelection(extend ? m_anchor : offset, offset);
    m_dragging = true;
    // m_dragPoint is the point the auto-scroll timer drags to.
    m_dragPoint = point;
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const auto [from, to] = wordAt(hitTest(point));
    setSelection(from, to);
    // A drag that goes on from here grows the selection a word at a time.
    m_clickedWord = {from, to};
    m_dragging = true;
    m_dragPending = false;
    offerPrimary();
    m_tripleClickPoint = point;
    // The triple-click window lasts one double-click interval, and timerEvent stops it when it
    // runs out.
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    // When dragSelection claims the move, no selection drag happens.
    if (dragSelection(event->position().toPoint())) {
        return;
    }
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    m_dragPoint = event->position().toPoint();
    const bool sideways =
        !m_wrap && (m_dragPoint.x() < 0 || m_dragPoint.x() >= viewport()->width());
    const bool outside = sideways || m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height();
    // The timer is started once per excursion and stopped as soon as the pointer comes back
    // inside.
    if (outside && !m_autoScroll.isActive()) {
        m_autoScroll.start(kAutoScrollMs, this);
    } else if (!outside) {
        m_autoScroll.stop();
    }
    dragTo(m_dragPoint);
}

void TextView::dragTo(QPoint point)
{
    if (m_clickedWord) {
        extendByWords(point);
        ensureCaretVisible();
        return;
    }
    if (m_clickedLine) {
        extendByLines(point);
        ensureCaretVisible();
        return;
    }
    const std::uint64_t offset = hitTest(point);
    // A plain drag keeps the press's anchor and moves only the caret.
    const std::uint64_t anchor = m_anchor;
    moveCaret(anchor, offset);
    ensureCaretVisible();
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The drag state is cleared only for the left button, after clickInSelection has had its
        // say.
        clickInSelection();
        m_dragging = false;
        m_clickedWord.reset();
        m_clickedLine.reset();
        m_autoScroll.stop();
        offerPrimary();
    }
    event->accept();
}

void TextView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    // Without wrapping, a sideways wheel, or Shift with a vertical one, scrolls sideways by the
    // raw delta.
    const bool sideways = !m_wrap && (delta.x() != 0 || (event->modifiers() & Qt::ShiftModifier));
    if (sideways) {
        const int amount = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - amount);
    } else {
        // Angle deltas come in eighths of a degree, 120 to a notch; the remainder carries over, so
        // three touchpad events of 40 add up to one notch, and -50 stays pending because the
        // division truncates.
        m_wheelRest += delta.y();
        const int notches = m_wheelRest / 120;
        m_wheelRest -= notches * 120;
        if (notches != 0) {
            // A positive delta scrolls toward the start, wheelScrollLines rows per notch.
            scrollRows(-notches * QApplication::wheelScrollLines());
        }
    }
    event->accept();
}

void TextView::focusInEvent(QFocusEvent *event)
{
    restartBlink();
    QAbstractScrollArea::focusInEvent(event);
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    m_blink.stop();
    // Without focus the caret is hidden, not just left in whatever blink phase it had reached.
    m_caretShown = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void TextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        // Only the caret is drawn again, from the pieces already laid out.
        viewport()->update(m_caretRect.adjusted(-1, 0, 1, 0));
    } else if (event->timerId() == m_autoScroll.timerId()) {
        // Beyond the right or left edge the caret's own move scrolls the view sideways.
        if (m_dragPoint.y() < 0 || m_dragPoint.y() >= viewport()->height()) {
            // Each tick scrolls one row toward the side the pointer left by and then drags to the
            // same point again, so holding still past an edge keeps extending the selection.
            scrollRows(m_dragPoint.y() < 0 ? -1 : 1);
        }
        dragTo(m_dragPoint);
    } else if (event->timerId() == m_tripleClick.timerId()) {
        // Once the window runs out, a press is an ordinary single click again.
        m_tripleClick.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Only a change in the wrap width invalidates the layouts; without wrapping rows do not depend
    // on width.
    if (m_wrap && textWidth() != m_laidWidth) {
        const bool caretShown = caretOnScreen();
        clearLayouts();
        // Rows of the old layout no longer match the new one, so the top row inside its line
        // resets to 0 before clampTop checks the top.
        m_top.row = 0;
        clampTop();
        // The caret is brought back into view only if it was on screen before the resize, so a
        // view scrolled away from it stays put.
        if (caretShown) {
            ensureCaretVisible();
        }
    }
    updateScrollBars();
}

void TextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // A new font changes row height and every layout, so metrics are measured again and
        // everything is laid out afresh, as on a resize.
        refreshMetrics();
        clearLayouts();
        m_top.row = 0;
        clampTop();
        updateScrollBars();
    }
    viewport()->update();
}

} // namespace ordelo
