#include "app/TrayMenuModel.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>

#include "app/Controls.h"

namespace quibnet {
namespace {

constexpr TrayMenuModel::ButtonText kButtonTexts[] = {
    {ids::kButtonAbout, str::kAbout},           {ids::kButtonConnect, str::kConnect},
    {ids::kButtonDisconnect, str::kDisconnect}, {ids::kButtonSetup, str::kSetup},
    {ids::kButtonStatistics, str::kStatistics}, {ids::kButtonNetstat, str::kNetstat},
    {ids::kButtonExit, str::kExitQuibnet},      {ids::kButtonMinimize, str::kMinimize},
    {ids::kButtonResetStats, str::kResetStats}, {ids::kButtonTopmost, str::kNormal},
    {ids::kButtonRasInfo, str::kRasInfo},
};

// The 27 positions of the tray menu. `text` is the text set by ApplyLanguage; items without one
// (Ping, Traceroute) keep their first text and are not touched by ApplyLanguage. The first texts
// are the same in both languages; EZSearch and EZTrack take theirs again.
struct TrayPosition {
    int command;  // 0: separator
    std::optional<StringId> initialText;
    std::optional<StringId> text;
};
constexpr TrayPosition kSeparator{0, std::nullopt, std::nullopt};
constexpr TrayPosition kTrayPositions[] = {
    {ids::kCmdShowMain, str::kTrayInitialShowGui, str::kShowGui},
    kSeparator,
    {ids::kCmdReconnect, str::kTrayInitialReconnect, str::kConnect},
    {ids::kCmdDisconnect, str::kTrayInitialDisconnect, str::kDisconnect},
    kSeparator,
    {ids::kCmdSetup, str::kTrayInitialSetup, str::kSetup},
    {ids::kCmdStatistics, str::kTrayInitialStatistics, str::kStatistics},
    {ids::kCmdBandwidth, str::kTrayInitialBandwidthUsage, str::kBandwidthUsageMenu},
    kSeparator,
    {ids::kCmdNetstat, str::kTrayInitialNetstat, str::kNetstat},
    {ids::kCmdPing, str::kTrayInitialPing, std::nullopt},
    {ids::kCmdTraceroute, str::kTrayInitialTraceroute, std::nullopt},
    kSeparator,
    {ids::kCmdCopyIp, str::kTrayInitialCopyIpAddress, str::kCopyIpAddress},
    kSeparator,
    {ids::kCmdForceDns, str::kTrayInitialForceDnsUpdate, str::kForceDnsUpdate},
    {ids::kCmdForceFtp, str::kTrayInitialForceFtpUpdate, str::kForceFtpUpdate},
    {ids::kCmdForceIpMail, str::kTrayInitialForceIpMail, str::kForceIpMail},
    kSeparator,
    {ids::kCmdEzSearch, str::kTrayInitialEzSearch, str::kTrayInitialEzSearch},
    {ids::kCmdEzTrack, str::kTrayInitialEzTrack, str::kTrayInitialEzTrack},
    kSeparator,
    {ids::kCmdSyncTime, str::kTrayInitialSynchronizeClock, str::kSynchronizeClock},
    kSeparator,
    {ids::kCmdAbout, str::kTrayInitialAbout, str::kAbout},
    kSeparator,
    {ids::kCmdExit, str::kTrayInitialExit, str::kExitQuibnet},
};

// Buttons and tray commands whose feature arrives with a later subsystem. Until then they stay
// disabled whatever the item-state rules say, rather than leading to something that pretends.
// 0: no button or no tray command for that feature.
struct NotYetAvailable {
    int button;
    int command;
};
// None is left: every button and tray command leads to its feature.
constexpr std::array<NotYetAvailable, 0> kNotYetAvailable{};

// Tray commands greyed while disconnected and enabled while connected (Reconnect does the reverse).
constexpr int kTrayConnectedOnly[] = {
    ids::kCmdDisconnect, ids::kCmdNetstat,  ids::kCmdPing,        ids::kCmdTraceroute,
    ids::kCmdCopyIp,     ids::kCmdForceDns, ids::kCmdForceIpMail, ids::kCmdForceFtp,
    ids::kCmdEzSearch,   ids::kCmdEzTrack,  ids::kCmdSyncTime,
};

}  // namespace

TrayMenuModel::TrayMenuModel() {
    for (const TrayPosition& position : kTrayPositions) {
        rules_.push_back(TrayMenuItem{
            position.command, position.initialText ? tr(*position.initialText, kLanguageFrench) : std::string(), true});
    }
    updateShown();
}

std::span<const TrayMenuModel::ButtonText> TrayMenuModel::languageButtons() {
    return kButtonTexts;
}

std::vector<int> TrayMenuModel::buttonsNotYetAvailable() {
    std::vector<int> buttons;
    for (const NotYetAvailable& entry : kNotYetAvailable) {
        if (entry.button != 0) {
            buttons.push_back(entry.button);
        }
    }
    return buttons;
}

bool TrayMenuModel::notYetAvailable(int controlOrCommand) {
    if (controlOrCommand == 0) {
        return false;
    }
    return std::any_of(std::begin(kNotYetAvailable), std::end(kNotYetAvailable), [&](const NotYetAvailable& entry) {
        return entry.button == controlOrCommand || entry.command == controlOrCommand;
    });
}

void TrayMenuModel::applyLanguage(int language) {
    for (std::size_t pos = 0; pos < std::size(kTrayPositions); ++pos) {
        const TrayPosition& position = kTrayPositions[pos];
        TrayMenuItem& item = rules_[pos];
        if (position.text) {
            item.text = tr(*position.text, language);
            item.enabled = true;
        }
    }
    updateShown();
}

void TrayMenuModel::setLinkState(bool connected) {
    setItemEnabled(ids::kCmdReconnect, !connected);
    for (const int command : kTrayConnectedOnly) {
        setItemEnabled(command, connected);
    }
    updateShown();
}

void TrayMenuModel::setItemEnabled(int command, bool enabled) {
    for (TrayMenuItem& item : rules_) {
        if (item.command == command) {
            item.enabled = enabled;
        }
    }
}

void TrayMenuModel::updateShown() {
    shown_ = rules_;
    for (TrayMenuItem& item : shown_) {
        if (!item.separator() && notYetAvailable(item.command)) {
            item.enabled = false;
        }
    }
}

void TrayMenuModel::setControlEnabled(int controlId, bool enabled) {
    controlRules_[controlId] = enabled;
}

bool TrayMenuModel::controlEnabledByRules(int controlId) const {
    const auto it = controlRules_.find(controlId);
    return it == controlRules_.end() || it->second;
}

bool TrayMenuModel::controlShown(int controlId) const {
    return controlEnabledByRules(controlId) && !notYetAvailable(controlId);
}

}  // namespace quibnet
