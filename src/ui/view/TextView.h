#pragma once

#include "core/text/document.h"
#include "ui/view/LayoutCache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>

class QDrag;
class QInputMethodEvent;
class QKeyEvent;
class QMimeData;
class QPainter;

namespace ordelo {

class TextViewAccessible;

// The editor of a document in the program's own text engine: it lays out only the lines on
// screen, cutting a very long line into pieces, so that nothing it does costs more with the
// size of the text or the length of a line.  Caret and selection are byte offsets into the
// document, always at a character's start and never inside a CR LF pair.
class TextView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextView(core::Document &document, QWidget *parent = nullptr);
    TextView(const TextView &) = delete;
    TextView &operator=(const TextView &) = delete;
    TextView(TextView &&) = delete;
    TextView &operator=(TextView &&) = delete;
    ~TextView() override;

    core::Document &document() const { return m_document; }

    void setWordWrap(bool on);
    bool wordWrap() const { return m_wrap; }

    std::uint64_t cursorPosition() const { return m_position; }
    std::uint64_t anchor() const { return m_anchor; }
    // Both ends are moved to the nearest character start at or before them.
    void setSelection(std::uint64_t anchor, std::uint64_t position);
    void selectAll();
    bool hasSelection() const { return m_anchor != m_position; }
    // The selected bytes as the document holds them.
    std::string selectedBytes() const;
    // The selection as text, every line break a single LF.
    QString selectedText() const;
    void ensureCaretVisible();

    // Replaces the selection (or inserts at the caret) with text, its line breaks made CR LF.
    // An 8-bit document of ASCII alone becomes UTF-8 for a character it has no byte for; one
    // that holds other 8-bit characters refuses the whole text, with a beep and
    // characterRefused, and with memoryShort when the system could not give the memory it takes.
    bool insertText(const QString &text);
    void removeSelectedText();
    void undo();
    void redo();

    // The clipboard takes the selected text as it reads, every line break a single LF; a
    // paste takes its text without NULs and is refused as insertText refuses.  Cut and paste
    // are one undo step each.  A copy, a cut or a drag of more than memory holds is refused
    // with memoryShort and leaves the clipboard and the text as they were.
    bool copy();
    void cut();
    void paste();
    bool canPaste() const;

    // Runs a drag of the selection to its end and says what the drop did; QDrag::exec by
    // default, and a test's own where no drag can run.
    using DragRunner = std::function<Qt::DropAction(QDrag &)>;
    void setDragRunner(DragRunner runner);
    // Which clipboard stands for the X11 primary selection: QClipboard::Selection, used only
    // where the platform has one; tests on a platform without one stand another in for it.
    static void setPrimaryMode(QClipboard::Mode mode);
    static QClipboard::Mode primaryMode();

    // How many characters have been laid out since the view was made.
    std::uint64_t laidOutCharacters() const { return m_laidOut; }

    // Where the character at offset shows, in viewport coordinates; empty when off screen.
    QRect characterRect(std::uint64_t offset);
    // The character boundary nearest a viewport point.
    std::uint64_t offsetAtPoint(QPoint point) { return hitTest(point); }
    // Scrolls so that offset shows, leaving the caret where it is.
    void scrollToOffset(std::uint64_t offset);

    // The input method's text being composed at the caret, not yet in the document.
    const QString &preeditText() const { return m_preedit; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // What a request refused for lack of memory would have done.
    enum class MemoryUse { Insert, Copy };
    Q_ENUM(MemoryUse)

signals:
    void selectionChanged();
    void memoryShort(ordelo::TextView::MemoryUse use);
    void cursorPositionChanged();
    // An 8-bit document refused text for character, which has no byte there.
    void characterRefused(const QString &character);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    // The blank left and right of the text, in pixels.
    static constexpr int kMargin = 4;

    friend class TextViewAccessible;

    // A row of the text: which line, which piece of it and which row of that piece (with
    // word wrap off a line is one row and piece is 0).
    struct Place {
        std::uint64_t line = 0;
        std::uint64_t piece = 0;
        int row = 0;
        auto operator<=>(const Place &) const = default;
    };
    struct ScreenPiece {
        std::uint64_t piece = 0;
        int row = 0;
        // Left edge in text coordinates (before the horizontal scroll).
        qreal x = 0;
        std::shared_ptr<const view::LaidPiece> laid;
    };
    struct ScreenRow {
        std::uint64_t line = 0;
        std::uint64_t lineStart = 0;
        int y = 0;
        std::vector<ScreenPiece> pieces;
    };
    enum class Motion : std::uint8_t {
        NextChar,
        PreviousChar,
        NextWord,
        PreviousWord,
        NextLine,
        PreviousLine,
        NextPage,
        PreviousPage,
        StartOfLine,
        EndOfLine,
        StartOfBlock,
        EndOfBlock,
        StartOfDocument,
        EndOfDocument,
    };
    // Where a byte offset shows: its piece laid out and the UTF-16 position inside it.
    struct Spot {
        Place place;
        std::uint64_t piece = 0;
        std::uint64_t lineStart = 0;
        std::shared_ptr<const view::LaidPiece> laid;
        qsizetype unit = 0;
    };

    // Layout (TextViewLayout.cpp).
    std::shared_ptr<const view::LaidPiece> laid(std::uint64_t line, std::uint64_t piece);
    void layOut(view::LaidPiece &piece) const;
    std::uint64_t pieceCount(std::uint64_t line) const;
    std::vector<ScreenRow> screenRows();
    std::vector<ScreenPiece> piecesAcross(std::uint64_t line);
    qreal estimatedX(std::uint64_t line, std::uint64_t piece) const;
    std::uint64_t pieceAtX(std::uint64_t line, qreal x) const;
    qreal pieceX(std::uint64_t line, std::uint64_t piece);
    Spot spotOf(std::uint64_t offset);
    qreal caretX(const Spot &spot);
    std::uint64_t offsetAt(const Place &place, qreal x);
    bool nextPlace(Place &place);
    bool previousPlace(Place &place);
    int moveRows(Place &place, int rows);
    int fullRows() const;
    int textWidth() const;
    void clearLayouts();
    void refreshMetrics();

    // Scrolling (TextViewScroll.cpp).
    void scrollRows(int rows);
    void clampTop();
    void updateScrollBars();
    void updateVerticalBar();
    void updateHorizontalBar();
    bool exactRows() const;
    std::uint64_t rowIndex(const Place &place);
    Place placeOfRow(std::uint64_t row);
    void scrollToBar();
    void noteWidths(const std::vector<ScreenRow> &rows);
    bool caretOnScreen();

    // Painting (TextViewPaint.cpp).
    QPalette::ColorGroup paintGroup() const;
    void paintRow(QPainter &painter, const ScreenRow &row, const QRect &clip) const;
    void paintSelectedBreak(QPainter &painter, const ScreenRow &row) const;
    QList<QTextLayout::FormatRange> selectionIn(const ScreenRow &row,
                                                const ScreenPiece &piece) const;
    std::optional<QRect> caretRect(const std::vector<ScreenRow> &rows) const;
    std::optional<QRect> caretRectAt(const std::vector<ScreenRow> &rows,
                                     std::uint64_t offset) const;
    void restartBlink();

    // Caret and editing (TextView.cpp).
    void textChanged(const core::TextChange &change);
    std::uint64_t mapOffset(std::uint64_t offset, const core::TextChange &change) const;
    std::uint64_t boundary(std::uint64_t offset) const;
    std::uint64_t nextCodePoint(std::uint64_t offset) const;
    std::uint64_t previousCodePoint(std::uint64_t offset) const;
    void moveCaret(std::uint64_t anchor, std::uint64_t position);
    void replaceSelection(const std::string &bytes, core::EditGrouping grouping);
    void removeRange(std::uint64_t from, std::uint64_t to, core::EditGrouping grouping);
    std::optional<std::string> encode(const QString &text) const;
    // The bytes text goes into the document as, the document made UTF-8 if it needs and may
    // be; nothing, after a beep and characterRefused, when it is refused.
    std::optional<std::string> bytesToInsert(const QString &text);
    // Whether the system can give bytes more memory; emits memoryShort for use when not.
    bool memoryAllows(std::uint64_t bytes, MemoryUse use);
    QString decode(const std::string &bytes) const;

    // Accessibility (TextViewAccessible.cpp).
    void installAccessibility();
    void announceChange(const core::TextChange &change);
    // The interface's offset of a byte offset: characters with each line break counted once.
    int textPosition(std::uint64_t offset) const;
    // The visual row holding offset, from its first byte to past its line break if it ends one.
    std::pair<std::uint64_t, std::uint64_t> rowAt(std::uint64_t offset);
    // The word or run of blanks and marks holding offset; a line break is one of its own.
    std::pair<std::uint64_t, std::uint64_t> segmentAt(std::uint64_t offset);

    // Input methods (TextViewInputMethod.cpp).
    // The caret's line around the caret, at most a few hundred characters each side.
    struct Surrounding {
        std::uint64_t start = 0;
        std::string bytes;
    };
    Surrounding surrounding() const;
    QVariant answerInputMethod(Qt::InputMethodQuery query);
    // Tells the input method that what it asks about changed, once a turn of the event loop.
    void tellInputMethod();
    // The composition a piece is laid out with: 0 unless the caret is in it while composing.
    std::uint64_t preeditSerial(std::uint64_t line, std::uint64_t piece) const;
    // Commits the text being composed, as a click does before it acts.
    void commitPreedit();

    // Keys and mouse (TextViewInput.cpp).
    bool moveKey(QKeyEvent *event);
    // Up or Down on the first or last row; false when there is a row to move to.
    bool lineEdgeKey(bool down, bool select);
    bool editKey(QKeyEvent *event);
    bool typeKey(QKeyEvent *event);
    std::uint64_t target(Motion motion, std::uint64_t offset);
    std::uint64_t visualMove(std::uint64_t offset, bool left);
    std::uint64_t wordMove(std::uint64_t offset, bool forward);
    std::uint64_t rowEdge(std::uint64_t offset, bool end);
    std::uint64_t verticalMove(std::uint64_t offset, int rows, bool page);
    std::uint64_t nextGrapheme(std::uint64_t offset);
    std::uint64_t hitTest(QPoint point);
    std::pair<std::uint64_t, std::uint64_t> wordAt(std::uint64_t offset);
    void dragTo(QPoint point);
    void extendByWords(QPoint point);
    void extendByLines(QPoint point);
    // The line that offset lies in, with its break.
    std::pair<std::uint64_t, std::uint64_t> lineWithBreak(std::uint64_t offset) const;

    // Clipboard, primary selection and drag and drop (TextViewClipboard.cpp).
    void setUpClipboard();
    bool clipboardKey(QKeyEvent *event);
    void offerPrimary();
    void pastePrimary(QPoint point);
    bool pressInSelection(QPoint point, std::uint64_t offset);
    bool dragSelection(QPoint point);
    void clickInSelection();
    void startDrag();
    bool droppable(const QMimeData *offered) const;
    bool moveSelectionTo(std::uint64_t offset);
    void showDropCaret(std::optional<std::uint64_t> offset);

    core::Document &m_document;
    int m_listener = 0;
    core::TextSnapshot m_text;
    view::LayoutCache m_cache;
    std::uint64_t m_laidOut = 0;

    bool m_wrap = true;
    int m_rowHeight = 1;
    qreal m_averageWidth = 1;
    int m_laidWidth = 0;
    Place m_top;
    std::int64_t m_xOffset = 0;
    qreal m_widest = 0;
    int m_horizontalScale = 1;
    bool m_syncing = false;
    int m_pendingRows = 0;
    bool m_barsQueued = false;

    std::uint64_t m_anchor = 0;
    std::uint64_t m_position = 0;
    qreal m_goalX = -1;

    QBasicTimer m_blink;
    bool m_caretShown = false;
    QRect m_caretRect;

    bool m_dragging = false;
    QPoint m_dragPoint;
    QBasicTimer m_autoScroll;
    QBasicTimer m_tripleClick;
    QPoint m_tripleClickPoint;
    // The word a double click selected, or the line a triple click did, while its drag goes on.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_clickedWord;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> m_clickedLine;
    int m_wheelRest = 0;

    // Set when the selection changes, cleared when a user's key or click begins, so only the
    // user's own selecting reaches the primary selection.
    bool m_selectionMoved = false;
    // A press inside the selection: a drag of it if the mouse moves far enough, a click that
    // collapses it otherwise.
    bool m_dragPending = false;
    QPoint m_pressPoint;
    std::uint64_t m_pressOffset = 0;
    // While this view's own drag runs; a drop on the view itself then moves the text.
    bool m_ownDrag = false;
    bool m_droppedHere = false;
    DragRunner m_dragRunner;
    std::optional<std::uint64_t> m_dropCaret;
    int m_announcer = 0;
    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_preeditCursorShown = true;
    // The input method's formats of the composed text, from its start.
    QList<QTextLayout::FormatRange> m_preeditFormats;
    std::uint64_t m_preeditSerial = 0;
    bool m_inputMethodQueued = false;
    QRect m_toldCaret;
};

} // namespace ordelo
