#pragma once

#include <map>
#include <span>
#include <vector>

#include "app/MonitorView.h"
#include "base/StringTable.h"

namespace quibnet {

// The tray menu's 27 positions and the states of the main window's buttons, as the item-state
// rules set them and as shown: a button or a command whose feature comes with a later subsystem
// stays disabled whatever the rules say. It holds no view: the engine hands what is shown to its
// own, so the rules are testable without an engine.
class TrayMenuModel {
public:
    struct ButtonText {
        int control;
        StringId text;
    };

    // Every position with its first text, enabled by the rules.
    TrayMenuModel();

    // The buttons whose texts follow the language; Ping, Traceroute, EZSearch, EZTrack and "+"
    // keep the texts the window gives them.
    static std::span<const ButtonText> languageButtons();
    // The buttons of the features not yet available, in the order ApplyLanguage disables them.
    static std::vector<int> buttonsNotYetAvailable();
    // Buttons and tray commands whose feature comes with a later subsystem: always disabled.
    static bool notYetAvailable(int controlOrCommand);

    // ApplyLanguage's step: each item with a text in the language takes it, which makes it
    // enabled again; Ping and Traceroute keep text and state.
    void applyLanguage(int language);
    // SetLinkState's step: Reconnect enabled while disconnected, the connected-only commands
    // while connected.
    void setLinkState(bool connected);

    // The menu as the item-state rules alone leave it.
    const std::vector<TrayMenuItem>& byRules() const { return rules_; }
    // The menu as shown: the rules with the commands not yet available forced off.
    const std::vector<TrayMenuItem>& shown() const { return shown_; }

    void setControlEnabled(int controlId, bool enabled);
    // A button's state as the rules left it (true for a button no rule touched yet).
    bool controlEnabledByRules(int controlId) const;
    // As shown: the rule's state, off for a feature not yet available.
    bool controlShown(int controlId) const;

private:
    void setItemEnabled(int command, bool enabled);
    void updateShown();

    std::vector<TrayMenuItem> rules_;
    std::vector<TrayMenuItem> shown_;
    std::map<int, bool> controlRules_;
};

}  // namespace quibnet
