/*
 * Turns the web service settings and a language into a plain description of the about box, without
 * touching any window. Addresses that can't be made become empty strings on the way, and an empty
 * address is what AboutButton::enabled() reads as disabled for a link button.
 */
#include "notify/AboutBox.h"

#include <algorithm>
#include <optional>

namespace quibnet {
namespace {

// Folds "no valid address" into the same empty string as "no setting", so the buttons have one
// disabled state to test.
std::string orEmpty(const std::optional<std::string>& address) {
    return address.value_or(std::string());
}

std::string siteAddress(const WebServiceSettings& settings, std::string_view path) {
    return settings.webSite.empty() ? std::string() : orEmpty(addressUnder(settings.webSite, path));
}

std::string mailAddress(const std::string& address, std::string_view subject) {
    return address.empty() ? std::string() : orEmpty(mailtoAddress(address, subject));
}

}  // namespace

// The pointer leads into this box's own vector: it is null for an unknown id, and it dangles once
// the box is gone or its buttons are replaced.
const AboutButton* AboutBox::button(int id) const {
    const auto it = std::find_if(buttons.begin(), buttons.end(), [id](const AboutButton& b) { return b.id == id; });
    return it == buttons.end() ? nullptr : &*it;
}

AboutBox aboutBoxFor(const WebServiceSettings& settings, int language) {
    AboutBox box;
    box.caption = tr(str::kAboutCaption, language);
    box.versionLine = trWith(str::kAboutVersionLine, language, kOwnVersion);
    box.notice = tr(str::kAuthorNotice, language);
    // The address stays empty for CheckVersion and Close, which enabled() accepts without one.
    const auto button = [language](int id, StringId caption, AboutAction action, std::string address = {}) {
        return AboutButton{id, tr(caption, language), action, std::move(address)};
    };
    box.buttons = {
        button(ids::kAboutJoinList, str::kAboutJoinList, AboutAction::OpenAddress,
               mailAddress(settings.listMail, kListMailSubject)),
        button(ids::kAboutWriteAuthor, str::kAboutWriteAuthor, AboutAction::OpenAddress,
               mailAddress(settings.authorMail, kAuthorMailSubject)),
        button(ids::kAboutForum, str::kAboutForum, AboutAction::OpenAddress, siteAddress(settings, kForumPagePath)),
        button(ids::kAboutCheckUpdates, str::kAboutCheckUpdates, AboutAction::CheckVersion),
        button(ids::kAboutBetaVersions, str::kAboutBetaVersions, AboutAction::OpenAddress,
               siteAddress(settings, kBetaPagePath)),
        button(ids::kAboutWebSite, str::kAboutWebSite, AboutAction::OpenAddress, siteAddress(settings, kHomePagePath)),
        button(ids::kAboutOk, str::kAboutOk, AboutAction::Close),
    };
    return box;
}

}  // namespace quibnet
