#pragma once
#include <string>
#include <string_view>

// The rules by which the lobby reads version numbers and words its update prompt. The version
// page's body and the running version name go through the same parser, so two texts that
// spell the same number ("1.10" and "1.1") always compare equal.
class StoreVersionCheck {
  public:
    static constexpr const char* kPromptMessage = "Do you want to update game?";
    // The version page body can be anything a server sends; only this much of it is logged.
    static constexpr size_t kLoggedChars = 64;

    // The whole text as a decimal number: digits with an optional fraction, blanks allowed
    // around it. The separator is always '.', whatever the device's locale, so the same text
    // gives the same number on every device. False for anything else (signs, exponents,
    // "inf", HTML, an empty text).
    static bool ParseVersion(std::string_view text, float& out);
    // General decimal form with up to 7 significant digits: 1.1 prints as 1.1.
    static std::string FormatVersion(float v);
    static std::string PromptTitle(float appVersion, float marketVersion);
    static std::string CompareLine(float marketVersion, float appVersion);
    // The store's details page of a package; the name is percent-encoded so that a
    // configured value cannot add query keys or change the link's target.
    static std::string StoreLink(std::string_view packageName);
    // Only plain web addresses are fetched, never local files or other schemes.
    static bool IsWebAddress(std::string_view url);
    // Control characters shown as '?', cut to kLoggedChars, so a hostile page cannot forge
    // log lines or flood the log.
    static std::string LogSafe(std::string_view text);
};
