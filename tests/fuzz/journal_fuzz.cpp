// libFuzzer entry point: the journal's format.  The input is read twice.  First as a script of
// edits (a base byte, then per edit an offset, a removed length and an inserted length byte and
// that many bytes; the last four bytes place a cut and a changed byte): the edits are encoded as
// a journal, replayed against a plain string, then replayed again cut short and with one byte
// changed, which must give the text of the whole records before the damage.  Then the input
// itself is replayed as a journal, which must never crash nor edit outside the text.

#include "core/journal/checksum.h"
#include "core/journal/journal_format.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace journal = ordelo::core::journal;

struct Edit {
    std::uint64_t offset;
    std::uint64_t removed;
    std::string inserted;
};

class CheckedSink final : public journal::ReplaySink {
public:
    void base(std::string &&bytes) override { text = std::move(bytes); }
    void edit(std::uint64_t offset, std::uint64_t removed, std::string_view inserted) override
    {
        FUZZ_CHECK(offset <= text.size() && removed <= text.size() - offset);
        text.replace(offset, removed, inserted);
    }
    std::string text;
};

journal::ReplayResult replayed(const std::string &bytes, CheckedSink &sink)
{
    journal::StringReader reader(bytes);
    return journal::replay(reader, sink, [](const journal::FileIdentity &) {
        return std::optional<std::string>("base");
    });
}

struct Encoded {
    std::string bytes;
    std::string base;
    std::vector<Edit> edits;
    std::vector<std::size_t> ends; // where each part ends: the header (and base), each record
};

Encoded encode(const std::uint8_t *data, std::size_t size)
{
    Encoded out;
    std::size_t at = 0;
    auto next = [&] { return at < size ? data[at++] : std::uint8_t{0}; };
    journal::Header header;
    if (next() % 2 == 1) {
        header.base = journal::BaseKind::Generated;
        const std::size_t length = std::min<std::size_t>(next(), size - std::min(at, size));
        out.base.assign(reinterpret_cast<const char *>(data + at), length);
        at += length;
        header.generatedSize = out.base.size();
        header.generatedChecksum = journal::checksumOf(out.base);
    }
    out.bytes = journal::encodeHeader(header) + out.base;
    out.ends.push_back(out.bytes.size());
    std::string text = out.base;
    while (at + 4 < size) {
        Edit edit;
        edit.offset = next() % (text.size() + 1);
        edit.removed = next() % (text.size() - edit.offset + 1);
        const std::size_t length = std::min<std::size_t>(next(), size - at);
        edit.inserted.assign(reinterpret_cast<const char *>(data + at), length);
        at += length;
        text.replace(edit.offset, edit.removed, edit.inserted);
        journal::appendRecord(out.bytes, out.edits.size(), edit.offset, edit.removed,
                              edit.inserted);
        out.edits.push_back(std::move(edit));
        out.ends.push_back(out.bytes.size());
    }
    return out;
}

std::string applied(std::string text, const std::vector<Edit> &edits, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        text.replace(edits[i].offset, edits[i].removed, edits[i].inserted);
    }
    return text;
}

// The whole records before position: those that end at or before it.
std::size_t wholeBefore(const Encoded &encoded, std::size_t position)
{
    return static_cast<std::size_t>(
        std::upper_bound(encoded.ends.begin() + 1, encoded.ends.end(), position) -
        (encoded.ends.begin() + 1));
}

void checkDamage(const Encoded &encoded, std::size_t cut, std::size_t changed)
{
    CheckedSink sink;
    journal::ReplayResult result = replayed(encoded.bytes.substr(0, cut), sink);
    if (cut < encoded.ends.front()) {
        // Cut in the header, or in a generated base, which no record may follow.
        FUZZ_CHECK(result.error == EBADMSG || (result.baseChanged && result.records == 0));
    } else {
        FUZZ_CHECK(result.records == wholeBefore(encoded, cut));
        FUZZ_CHECK(result.damaged == (result.records + 1 < encoded.ends.size() &&
                                      encoded.ends[result.records] != cut));
        FUZZ_CHECK(sink.text == applied(encoded.base, encoded.edits, result.records));
    }
    std::string damaged = encoded.bytes;
    damaged[changed] = static_cast<char>(damaged[changed] ^ 0x5a);
    CheckedSink damagedSink;
    result = replayed(damaged, damagedSink);
    if (changed >= encoded.ends.front()) {
        FUZZ_CHECK(result.records == wholeBefore(encoded, changed) && result.damaged);
        FUZZ_CHECK(damagedSink.text == applied(encoded.base, encoded.edits, result.records));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const Encoded encoded = encode(data, size);
    CheckedSink sink;
    const journal::ReplayResult whole = replayed(encoded.bytes, sink);
    FUZZ_CHECK(whole.error == 0 && !whole.damaged && !whole.baseChanged);
    FUZZ_CHECK(whole.records == encoded.edits.size());
    FUZZ_CHECK(sink.text == applied(encoded.base, encoded.edits, encoded.edits.size()));
    if (size >= 4) {
        const std::size_t cut =
            (std::size_t{data[size - 4]} << 8 | data[size - 3]) % (encoded.bytes.size() + 1);
        const std::size_t changed =
            (std::size_t{data[size - 2]} << 8 | data[size - 1]) % encoded.bytes.size();
        checkDamage(encoded, cut, changed);
    }
    CheckedSink raw;
    replayed(std::string(reinterpret_cast<const char *>(data), size), raw);
    return 0;
}
