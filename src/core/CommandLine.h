#pragma once
// The program's command line as data: its words, and the request of an
// unattended update ("/update", perhaps with "/edition:N").
#include <optional>
#include <string>
#include <vector>

// The command line's words: blanks separate them, double quotes group them;
// a backslash is an ordinary character (folders end with one).
std::vector<std::string> commandLineWords(const std::string& commandLine);

inline constexpr char kUpdateSwitch[] = "/update";
inline constexpr char kEditionSwitch[] = "/edition:";

struct UnattendedRequest {
    // The edition index as the settings number it (0 to 2); none: the
    // settings' own selection.
    std::optional<int> edition;
    // Why the request cannot run (an unknown word, an edition that is none,
    // a switch twice); empty when it can.
    std::string error;
};

// No value when the command line asks for no unattended update (a normal
// start); otherwise the request, with its error when it is malformed. Switches
// are taken without regard to ASCII letter case.
std::optional<UnattendedRequest> parseUnattendedRequest(const std::string& commandLine);
