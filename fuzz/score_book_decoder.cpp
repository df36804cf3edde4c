// Score texts as a peer's greeting or a cloud save could carry them: reading one must never
// crash, a greeting's parts that are not numbers read 0, a cloud number either reads or fails
// with one of the two errors the loader catches, and what the score book writes reads back
// unchanged. The first byte picks the text's kind; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "game/match/ScoreBook.h"

namespace {
int Small(const std::string& text, size_t at) {
    return at < text.size() ? static_cast<int8_t>(text[at]) * 37 : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    ScoreBook book;
    if (data[0] % 2 == 0) {
        book.ReadScoreText(text);
        // The own score read back from its own text.
        book.ScoreTotal = Small(text, 0), book.ScoreWin = Small(text, 1);
        book.ScoreLose = Small(text, 2), book.ScoreGrade = Small(text, 3);
        book.ReadScoreText(book.ScoreText());
        if (book.uScoreTotal != book.ScoreTotal || book.uScoreWin != book.ScoreWin ||
            book.uScoreLose != book.ScoreLose || book.uScoreGrade != book.ScoreGrade)
            abort();
        return 0;
    }
    const auto fields = ScoreBook::CloudFields(text);
    if (fields.empty()) abort();
    for (size_t i = 0; i <= fields.size(); ++i) {
        try {
            (void)ScoreBook::CloudNumber(fields, i);
        } catch (const std::out_of_range&) {
            if (i < fields.size()) abort();
        } catch (const std::invalid_argument&) {
            if (i >= fields.size()) abort();
        }
    }
    // A payload the book writes, under a name without a comma, reads back as written.
    std::string name = text.substr(0, text.find(','));
    book.ScoreGrade = Small(text, 0), book.ScoreTotal = Small(text, 1);
    book.ScoreWin = Small(text, 2), book.ScoreLose = Small(text, 3);
    book.ScoreRank = Small(text, 4);
    const auto saved = ScoreBook::CloudFields(book.CloudSaveText(name));
    if (saved.size() != 6 || saved[0] != name ||
        ScoreBook::CloudNumber(saved, 1) != book.ScoreGrade ||
        ScoreBook::CloudNumber(saved, 2) != book.ScoreTotal ||
        ScoreBook::CloudNumber(saved, 3) != book.ScoreWin ||
        ScoreBook::CloudNumber(saved, 4) != book.ScoreLose ||
        ScoreBook::CloudNumber(saved, 5) != book.ScoreRank)
        abort();
    return 0;
}
