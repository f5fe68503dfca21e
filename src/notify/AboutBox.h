#pragma once

#include <string>
#include <vector>

#include "base/StringTable.h"
#include "notify/WebService.h"

namespace quibnet {

// The numbers of the about box (dialog 100) and its buttons.
namespace ids {
inline constexpr int kAboutDialog = 100;
inline constexpr int kAboutOk = 1;
inline constexpr int kAboutWebSite = 1064;
inline constexpr int kAboutCheckUpdates = 1065;
inline constexpr int kAboutJoinList = 1066;
inline constexpr int kAboutWriteAuthor = 1067;
inline constexpr int kAboutForum = 1068;
inline constexpr int kAboutBetaVersions = 1069;
}  // namespace ids

// What a button of the about box does. Every button but OK does it and then closes the box as OK does.
enum class AboutAction {
    Close,         // OK
    OpenAddress,   // a web page in the browser, a new mail in the mail client (mailto:)
    CheckVersion,  // WM_CHECKVERSION to the main window: a version check whatever CHECKUPDATES says
};

struct AboutButton {
    int id = 0;
    std::string caption;
    AboutAction action = AboutAction::Close;
    std::string address;  // OpenAddress: the web or mailto: address; empty leaves the button disabled
    bool enabled() const { return action != AboutAction::OpenAddress || !address.empty(); }
};

// The about box as it is shown: the version line, the author's notice in the language, and the
// buttons in the order of the box (the six links and actions, OK last).
struct AboutBox {
    std::string caption;      // "A propos de Quibnet"
    std::string versionLine;  // "Quibnet version 0.99 build 2351"
    std::string notice;
    std::vector<AboutButton> buttons;

    const AboutButton* button(int id) const;
};

// The box for the settings of the moment: each address made from its setting (the site's pages
// below WEBSITE, the two mails from AUTHORMAIL and LISTMAIL); a setting that is empty, or does
// not make a valid address, leaves its button disabled.
AboutBox aboutBoxFor(const WebServiceSettings& settings, int language);

}  // namespace quibnet
