/*
 * Turns bout results into win and loss counts, a grade and a rank, and converts the score to and
 * from text. BookSinglePlay and BookOnline update the counts and hand back what the caller has to
 * report or show; neither raises ScoreTotal. ReadScoreText fills the uScore fields, and the
 * uScoreGrade it sets decides whether a later win raises ScoreRank. The cloud functions write the
 * comma-separated save and take it apart.
 */
#include "game/match/ScoreBook.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace {
constexpr int kBlockLength = 30;    // bouts per grading block
constexpr int kUpGradeMargin = 21;  // wins minus losses that move the grade up
constexpr int kDownGradeMargin = 9;
constexpr int kTopGrade = 4;

// The whole part must be a number: "12x", an empty part or an int overflow gives 0.
int GreetingPart(const std::string& part) {
    int value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    return (ec == std::errc{} && end == part.data() + part.size()) ? value : 0;
}

// Empty pieces are kept, so "1::2" gives three parts and an empty text gives one; the first part
// can be read unchecked.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}
}  // namespace

std::string ScoreBook::GradeToColor(int grade) {
    switch (grade) {
        case 0:
            return "White";
        case 1:
            return "Yellow";
        case 2:
            return "Blue";
        case 3:
            return "Red";
        case 4:
            return "Black";
        default:
            return "normal";
    }
}

ScoreBook::Booked ScoreBook::BookSinglePlay(int result) {
    Booked booked;
    if (result == kLost) {
        ScoreLose += 1;
    } else if (result == kWon) {
        ScoreWin += 1;
        // A win raises the rank only from grade 1 up and when uScoreGrade is no higher; BookOnline
        // has no grade 1 floor.
        if (ScoreGrade >= 1 && ScoreGrade >= uScoreGrade) ScoreRank += 1;
        booked.reportRank = true;
    }
    if (ScoreTotal >= kBlockLength) {
        // With 30 decided bouts, 26 to 4 gives 22 and moves up, 19 to 11 gives 8 and moves down.
        // From 10 to 20 the grade stays and gradeLine is empty, but the counts restart all the
        // same.
        const int d = ScoreWin - ScoreLose;
        if (d >= kUpGradeMargin) {
            ScoreGrade = std::min(ScoreGrade + 1, kTopGrade);
            booked.gradeLine = ">> " + GradeToColor(ScoreGrade) + " UpGrade";
        } else if (d <= kDownGradeMargin) {
            ScoreGrade = std::max(ScoreGrade - 1, 0);
            booked.gradeLine = ">> " + GradeToColor(ScoreGrade) + " DownGrade";
        }
        ScoreTotal = ScoreWin = ScoreLose = 0;
    }
    return booked;
}

ScoreBook::Booked ScoreBook::BookOnline(int result) {
    Booked booked;
    if (result == kLost) {
        ScoreLose += 1;
    } else if (result == kWon) {
        ScoreWin += 1;
        if (ScoreGrade >= uScoreGrade) ScoreRank += 1;
        booked.reportRank = true;
    }
    return booked;
}

int ScoreBook::WholeSeconds(float t) {
    // Converting NaN, infinity or a value outside int's range is undefined behaviour, so these
    // read as 0.
    if (!std::isfinite(t) || std::fabs(t) > 1.0e9f) return 0;
    return static_cast<int>(t);
}

bool ScoreBook::CountsAtClock(float timeRemaining) {
    const int s = WholeSeconds(timeRemaining);
    const int h = s / 3600;
    const int m = s / 60 - h * 60;
    // True from 290 up to just under 291 seconds, so it holds over many frames and the caller
    // needs its own latch.
    return s % 60 == 50 && m == 4;
}

std::string ScoreBook::ScoreText() const {
    return std::to_string(ScoreTotal) + ":" + std::to_string(ScoreWin) + ":" +
           std::to_string(ScoreLose) + ":" + std::to_string(ScoreGrade);
}

void ScoreBook::ReadScoreText(const std::string& scoreText) {
    const std::vector<std::string> parts = SplitAt(scoreText, ':');
    auto part = [&parts](size_t i) { return i < parts.size() ? GreetingPart(parts[i]) : 0; };
    uScoreTotal = part(0);
    uScoreWin = part(1);
    uScoreLose = part(2);
    uScoreGrade = part(3);
}

// ReadCloudSavePayload reads these fields by position, name at 0 to rank at 5, so the order must
// not change.
std::string ScoreBook::CloudSaveText(const std::string& userName) const {
    return userName + "," + std::to_string(ScoreGrade) + "," + std::to_string(ScoreTotal) + "," +
           std::to_string(ScoreWin) + "," + std::to_string(ScoreLose) + "," +
           std::to_string(ScoreRank);
}

std::vector<std::string> ScoreBook::CloudFields(const std::string& text) {
    return SplitAt(text, ',');
}

// Unlike GreetingPart, this throws on a missing or malformed field, so a damaged save is not read
// as zeros.
int ScoreBook::CloudNumber(const std::vector<std::string>& fields, size_t index) {
    if (index >= fields.size())
        throw std::out_of_range("Index was outside the bounds of the array.");
    std::string_view text = fields[index];
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    // from_chars accepts a leading minus but not a plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("Input string was not in a correct format.");
    return value;
}
