#pragma once

#include "core/cypher.h"
#include "core/utf16.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace ordelo::cli {

// The filter's way with a UTF-16 input: its units decoded to UTF-8, every line break made a CR
// LF pair (the text the editor's Cypher reads, and what its Save writes), abbreviated by the
// stream the filter uses for every kind, and encoded back into UTF-16 of the same order after
// one mark.  Each pass reads the input from its first byte, the mark, which it leaves out.  The
// buffers stay the same few hundred KiB for any input.
class Utf16Cypher final {
public:
    using Write = std::function<void(std::string_view)>;

    // The mark is the first output; write is given the output as it fills a buffer.
    Utf16Cypher(core::ByteOrder order, core::CypherStream &stream, Write write);

    void beginPass(core::CypherPass which);
    void feed(std::string_view bytes);
    // Writes what a high surrogate left alone at the pass's end stands for.
    void endPass();
    // After the last pass: the odd byte the input ended with, as it was, then the rest of the
    // output.
    void finish();

private:
    // The decoded text written up to end, its U+0000s left out.
    std::string_view textOf(const char *end);
    void transform(std::string_view utf8);
    void flush();

    core::ByteOrder m_order;
    core::CypherStream &m_stream;
    Write m_write;
    core::CypherPass m_pass = core::CypherPass::Plain;
    core::Utf16Decoder m_decoder;
    core::Utf16Encoder m_encoder;
    std::size_t m_markLeft = 0;
    bool m_afterCr = false;
    std::unique_ptr<char[]> m_decoded;
    std::unique_ptr<char[]> m_widened;
    std::unique_ptr<char[]> m_out;
    std::size_t m_outSize = 0;
};

} // namespace ordelo::cli
