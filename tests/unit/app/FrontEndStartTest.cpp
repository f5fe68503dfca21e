// The event lines both front ends log after the start-up lines when the password key or the
// dial-up layer could not be had: in the user's language, the platform's words as the detail.
#include "app/FrontEndStart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/StringTable.h"

namespace quibnet {
namespace {

using ::testing::ElementsAreArray;
using Status = SecretKeyOutcome::Status;

// Runs startProblemLines() over a table of outcomes. The key's line comes before the dial-up
// layer's, and each appears only when there is something to report.
TEST(StartProblemLinesTest, TheKeyAndTheDialUpLayerInTheLanguageGiven) {
    const auto key = std::make_shared<const SecretKey>();
    // Stays in English in the French case too: just the words in front of it are translated.
    const std::string noDialUp =
        "No dial-up service: NetworkManager is not on the system bus and pppd is not installed";
    // An empty dialerProblem means the dial-up layer was found; lines holds the expected event
    // lines in order.
    struct Case {
        const char* name;
        SecretKeyOutcome outcome;
        std::string dialerProblem;
        int language;
        std::vector<std::string> lines;
    };
    // Loaded doesn't always mean silence: with a detail, as when the key file replaces the
    // keyring, it still gives a line. TimedOut comes with no detail, so its whole text follows the
    // language.
    const Case cases[] = {
        {"all well", {Status::Loaded, key, ""}, "", kLanguageEnglish, {}},
        {"key file instead of the keyring",
         {Status::Loaded, key, "no Secret Service; the key file /home/u/.config/quibnet/secret.key is used"},
         "",
         kLanguageEnglish,
         {"Password key: no Secret Service; the key file /home/u/.config/quibnet/secret.key is used"}},
        {"no key, a % in the platform's words stays",
         {Status::Failed, nullptr, "100% sure: /k/secret.key is not 32 bytes"},
         "",
         kLanguageFrench,
         {"Clé des mots de passe : 100% sure: /k/secret.key is not 32 bytes"}},
        {"too slow, English",
         {Status::TimedOut, nullptr, ""},
         "",
         kLanguageEnglish,
         {"Password key: not loaded in time, passwords read as empty"}},
        {"too slow, French, and no dial-up layer",
         {Status::TimedOut, nullptr, ""},
         noDialUp,
         kLanguageFrench,
         {"Clé des mots de passe : pas chargée à temps, les mots de passe sont lus vides",
          "Pas de couche d'accès à distance : " + noDialUp}},
        {"no dial-up layer alone",
         {Status::Loaded, key, ""},
         noDialUp,
         kLanguageEnglish,
         {"No dial-up layer: " + noDialUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares count and order as well as text, so the empty list of "all well" fails on any
        // line at all.
        EXPECT_THAT(startProblemLines(c.outcome, c.dialerProblem, c.language), ElementsAreArray(c.lines));
    }
}

}  // namespace
}  // namespace quibnet
