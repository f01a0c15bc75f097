// Saves a text over a file and kills itself with SIGKILL before the Nth change the save makes, so
// that a test can look at what a save leaves behind when it dies at that instant.
//
//   save_kill_child TARGET NEW_TEXT_FILE KILL_AT [WRITE_CAP]
//
// Exits 0 when the save finished before reaching step KILL_AT, 3 when the save failed, 2 on wrong
// usage.

#include "core/fd_write.h"
#include "core/safe_save.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

long g_step = 0;
long g_killAt = 0;

void countStep()
{
    if (++g_step == g_killAt) {
        std::raise(SIGKILL);
    }
}

// The text in pieces, as the editor hands its bytes over.
class PieceSource final : public ordelo::core::ByteSource {
public:
    explicit PieceSource(std::string text) : m_text(std::move(text)) {}
    std::string_view next() override
    {
        const std::string_view rest = std::string_view(m_text).substr(m_at);
        const std::string_view piece = rest.substr(0, kPiece);
        m_at += piece.size();
        return piece;
    }
    void rewind() override { m_at = 0; }

private:
    static constexpr std::size_t kPiece = 40000;
    std::string m_text;
    std::size_t m_at = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    PieceSource source(std::string(std::istreambuf_iterator<char>(in), {}));
    g_killAt = std::strtol(argv[3], nullptr, 10);
    if (argc > 4) {
        ordelo::core::setWriteCap(std::strtoul(argv[4], nullptr, 10));
    }
    ordelo::core::setBeforeChange(countStep);
    try {
        ordelo::core::saveFile(argv[1], source);
    } catch (const ordelo::core::SaveFailure &) {
        return 3;
    }
    return 0;
}
