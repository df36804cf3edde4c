#pragma once
#include <string>

// Whose score the cloud save carries, and how it is written and read back: the match
// controller's, by its score book's rules. The services manager knows only this.
class CloudScoreOwner {
  public:
    virtual ~CloudScoreOwner() = default;
    // The scene's owner (the match controller); null, with its missing-instance line in the
    // log, in a scene without one.
    static CloudScoreOwner* Get();

    // The payload to save now.
    virtual std::string CloudSavePayload() const = 0;
    // Reads a loaded payload into the four cloud numbers. A payload saved under another name
    // changes nothing and gives false. A malformed number throws (as the score book says) after
    // the numbers before it were set.
    virtual bool ReadCloudSavePayload(const std::string& payload, int& grade, int& total, int& win,
                                      int& lose) const = 0;
};
