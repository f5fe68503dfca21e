#include "app/TrayMenuModel.h"

#include <algorithm>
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

// The 27 positions of the tray menu. `text` is the language's text set by ApplyLanguage;
// `fixedText` is used instead where the item has a text of its own in every language; items with
// neither (Ping, Traceroute) keep their first text and are not touched by ApplyLanguage.
struct TrayPosition {
    int command;  // 0: separator
    const char* initialText;
    std::optional<StringId> text;
    const char* fixedText;
};
const TrayPosition kTrayPositions[] = {
    {ids::kCmdShowMain, "Interface Quibnet", str::kShowGui, nullptr},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdReconnect, "(Re)connexion", str::kConnect, nullptr},
    {ids::kCmdDisconnect, "Déconnexion", str::kDisconnect, nullptr},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdSetup, "Configuration", str::kSetup, nullptr},
    {ids::kCmdStatistics, "Statistiques", str::kStatistics, nullptr},
    {ids::kCmdBandwidth, "Utilisation de la bande passante", str::kBandwidthUsageMenu, nullptr},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdNetstat, "Netstat", str::kNetstat, nullptr},
    {ids::kCmdPing, "Ping", std::nullopt, nullptr},
    {ids::kCmdTraceroute, "Traceroute", std::nullopt, nullptr},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdCopyIp, "Copier mon adresse IP", str::kCopyIpAddress, nullptr},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdForceDns, "Forcer la mise à jour DNS", str::kForceDnsUpdate, nullptr},
    {ids::kCmdForceFtp, "Forcer la mise à jour IP FTP", str::kForceFtpUpdate, nullptr},
    {ids::kCmdForceIpMail, "Forcer l'envoi de l'IP Mail", str::kForceIpMail, nullptr},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdEzSearch, "EZSearch", std::nullopt, "EZSearch"},
    {ids::kCmdEzTrack, "EZTrack", std::nullopt, "EZTrack"},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdSyncTime, "Synchroniser l'heure", str::kSynchronizeClock, nullptr},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdAbout, "A propos de Quibnet...", str::kAbout, nullptr},
    {0, "", std::nullopt, nullptr},
    {ids::kCmdExit, "Quitter Quibnet", str::kExitQuibnet, nullptr},
};

// Buttons and tray commands whose feature arrives with a later subsystem. Until then they stay
// disabled whatever the item-state rules say, rather than leading to something that pretends.
// 0: no button or no tray command for that feature.
struct NotYetAvailable {
    int button;
    int command;
};
constexpr NotYetAvailable kNotYetAvailable[] = {
    // The statistics dialog.
    {ids::kButtonStatistics, ids::kCmdStatistics},
    // The configuration sheet.
    {ids::kButtonSetup, ids::kCmdSetup},
    // The network tools: connection table, ping, traceroute.
    {ids::kButtonNetstat, ids::kCmdNetstat},
    {ids::kButtonPing, ids::kCmdPing},
    {ids::kButtonTraceroute, ids::kCmdTraceroute},
    // The web helpers.
    {ids::kButtonEzSearch, ids::kCmdEzSearch},
    {ids::kButtonEzTrack, ids::kCmdEzTrack},
    // The clock synchronisation.
    {0, ids::kCmdSyncTime},
    // The about box, which comes with the version check.
    {ids::kButtonAbout, ids::kCmdAbout},
};

// Tray commands greyed while disconnected and enabled while connected (Reconnect does the reverse).
constexpr int kTrayConnectedOnly[] = {
    ids::kCmdDisconnect, ids::kCmdNetstat,  ids::kCmdPing,        ids::kCmdTraceroute,
    ids::kCmdCopyIp,     ids::kCmdForceDns, ids::kCmdForceIpMail, ids::kCmdForceFtp,
    ids::kCmdEzSearch,   ids::kCmdEzTrack,  ids::kCmdSyncTime,
};

}  // namespace

TrayMenuModel::TrayMenuModel() {
    for (const TrayPosition& position : kTrayPositions) {
        rules_.push_back(TrayMenuItem{position.command, position.initialText, true});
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
        } else if (position.fixedText != nullptr) {
            item.text = position.fixedText;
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
