// Score changes as they arrive from the database's change feed, where anyone who may write to
// the database can put any text: nothing may crash the reader, and what it takes must be
// exactly what the writer would have sent for it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/ScoreChange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    svc::ScoreChange change;
    if (!svc::ParseScoreChange(text, change)) return 0;
    svc::ScoreChange again;
    if (!svc::ParseScoreChange(svc::FormatScoreChange(change), again)) std::abort();
    if (again.board != change.board || again.version != change.version ||
        again.account != change.account || again.score != change.score ||
        again.achieved != change.achieved)
        std::abort();
    return 0;
}
