#pragma once
#include <string>
#include <vector>

// The local player's score and the online opponent's as its greeting brought it, with every
// rule that changes them and the two texts the score travels in. The match controller carries
// one and does what a rule asks for (the chat line, the leaderboard report, the save); nothing
// here reaches outside the numbers.
class ScoreBook {
  public:
    int ScoreTotal = 0, ScoreWin = 0, ScoreLose = 0, ScoreGrade = 0, ScoreRank = 0;
    int uScoreTotal = 0, uScoreWin = 0, uScoreLose = 0, uScoreGrade = 0, uScoreRank = 0;

    // A bout result as GameScore takes it: 0 lost, 1 won; any other value books no result.
    static constexpr int kLost = 0;
    static constexpr int kWon = 1;

    // What booking a result asks the caller to do next.
    struct Booked {
        bool reportRank = false;  // send ScoreRank to the leaderboard
        std::string gradeLine;    // post this chat line; empty when the grade was not looked at
    };

    static std::string GradeToColor(int grade);

    // Single play: the result, then the grading step at the end of each block of 30 bouts.
    Booked BookSinglePlay(int result);
    // An online match: the result alone; the block and the grade wait for single play.
    Booked BookOnline(int result);

    // A bout counts once the clock, started at 5:00, shows 4:50: a quick knock-out then does
    // not fill the grading block. The reading is the clock's, in whole seconds.
    static bool CountsAtClock(float timeRemaining);
    // The clock's whole seconds: truncated toward zero, and zero for a value no clock shows.
    static int WholeSeconds(float timeRemaining);
    void CountBout() { ScoreTotal += 1; }

    // The greeting's score text: total, wins, losses, grade joined by ":".
    std::string ScoreText() const;
    // Reads a greeting's score text into the opponent's fields. Parts that are missing or not
    // a decimal integer read 0, so a garbled greeting cannot leave an earlier opponent's
    // numbers behind.
    void ReadScoreText(const std::string& scoreText);

    // The cloud save's payload: the owner's name, grade, total, wins, losses and rank joined
    // by ",". The rank is kept so that a restarted game goes on counting from it.
    std::string CloudSaveText(const std::string& userName) const;
    // A cloud save once loaded replaces the score; the rank is taken apart (never lowered).
    void TakeCloudScore(int grade, int total, int win, int lose) {
        ScoreGrade = grade;
        ScoreTotal = total;
        ScoreWin = win;
        ScoreLose = lose;
    }
    // The fields of a cloud payload, split at every comma.
    static std::vector<std::string> CloudFields(const std::string& text);
    // One number of a cloud payload, blanks around it and an optional sign allowed. Throws,
    // with a message like the platform's number parser, std::out_of_range past the last field
    // and std::invalid_argument for anything else.
    static int CloudNumber(const std::vector<std::string>& fields, size_t index);
};
