#pragma once

#include <cstdint>

#include <QAccessibleWidget>

namespace ordelo {

class TextView;

// What screen readers and other assistive tools see of a text view: an editable, multi-line
// text whose offsets count characters as the view's text reads them, every line break (a
// CR LF pair included) one "\n".  A character outside the Basic Multilingual Plane counts as
// one offset, as the desktop's accessibility bus counts characters, though the text returned
// for it holds its two UTF-16 halves.  Every answer costs O(log n) plus the range asked for.
class TextViewAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
public:
    explicit TextViewAccessible(TextView *view);

    // The factory QAccessible calls for every object; answers for text views only.
    static QAccessibleInterface *create(const QString &key, QObject *object);

    // Where the views' change, caret and selection events go: QAccessible, which drops them
    // while no assistive tool listens (always, on a platform with no accessibility bus), or a
    // test's recorder.  Returns the one it replaces.
    using Announcer = void (*)(QAccessibleEvent *event);
    static Announcer installAnnouncer(Announcer announcer);
    static void announce(QAccessibleEvent *event);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;

    // QAccessibleTextInterface.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    TextView *view() const;
    // Between the interface's offsets and the document's bytes.
    int offsetOf(std::uint64_t byte) const;
    std::uint64_t byteOf(int offset) const;
    // The range of the given kind around offset, as interface offsets.
    std::pair<int, int> rangeAt(int offset, QAccessible::TextBoundaryType boundaryType) const;
};

} // namespace ordelo
