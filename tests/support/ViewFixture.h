#pragma once

#include "core/text/document.h"
#include "ui/view/TextView.h"

#include <memory>
#include <string>

#include <QApplication>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QTest>

namespace ordelo::test {

// A document holding bytes of a kind, as a file would have opened (one undo step in hand).
inline std::unique_ptr<core::Document> documentOf(const std::string &bytes,
                                                  core::TextKind kind = core::TextKind::EightBit)
{
    core::TextBuffer buffer(kind);
    buffer.insert(0, bytes);
    return std::make_unique<core::Document>(std::move(buffer));
}

// UTF-8 bytes from a u8 literal.
inline std::string utf8(const char8_t *text)
{
    return reinterpret_cast<const char *>(text);
}

// Shows the view at a fixed size in a font whose characters are all as wide, focused.
inline void showView(TextView &view, QSize size = QSize(400, 300))
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(14);
    view.setFont(font);
    view.resize(size);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.activateWindow();
    view.setFocus();
    QTRY_VERIFY(view.hasFocus());
}

// The same with a caret that does not blink, so that two pictures of the view differ only by
// what the test changed.
inline void showSteadyView(TextView &view)
{
    QApplication::setCursorFlashTime(0);
    showView(view);
}

// The document's bytes as it holds them.
inline std::string textOf(const core::Document &document)
{
    return document.text().bytes();
}

// The view's viewport as it paints itself now.
inline QImage shotOf(TextView &view)
{
    QImage image(view.viewport()->size(), QImage::Format_RGB32);
    view.viewport()->render(&image);
    return image;
}

} // namespace ordelo::test
