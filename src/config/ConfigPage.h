#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "platform/Result.h"
#include "platform/SystemInfo.h"

// The configuration pages below their windows: which control edits which key, how a page reads
// its keys when it is shown and writes them when it is left, and what it refuses. The windows
// (config/ui) only bind their controls to the values here, so every rule is tested without one.
namespace quibnet::config {

// The nine pages, in the order of the sheet's tabs and of the wizard's steps.
enum class PageId { Ras, Net, Ftp, Smtp, Snd, Dns, NoIp, Look, Misc };
inline constexpr std::size_t kPageCount = 9;

enum class FieldKind {
    Text,       // a line of text: the key's text
    File,       // a line of text with a browse button that chooses a file
    Colour,     // a line of text with a browse button that chooses a colour ("-1" or "%u")
    Password,   // never shows the stored text; written only when typed into
    List,       // a drop-down list: the key's number is the index of the entry selected
    Choice,     // a drop-down list: the key's text is the value of the entry selected
    Check,      // a check box: "1" or "0"
    Toggle,     // the same, drawn as a button that stays pressed
    Bandwidth,  // Net page: the 32 line speeds, stored as (index + 1) x 16384 bytes per second
    Slider,     // Look page: the curve window's opacity, 0 to 255
    Language,   // Misc page: "Français", "English"; written at once when it changes
    DialEntry,  // RAS page list 1044: the router/LAN entry, then the dial-up layer's entries
    Adapter,    // RAS page list 1169: the network interfaces
    Autostart,  // Misc page 1109: WINSTART and the session's autostart entry (a toggle)
};

// What a field must hold to be written (see FieldChecks.h).
enum class Rule {
    None,
    Server,          // "host" or "host:port", or empty (the feature is not used)
    ServerRequired,  // the same, never empty
    WebAddress,      // an http:// or https:// address
    WebAddressOrEmpty,
    Program,  // an executable file, or empty
    Number,   // 0 to kMaxFieldNumber
    Colour,   // "-1" or 0 to 16777215
};

// One entry of a fixed list: a text of the table, or a dialog text the same in both languages;
// for a Choice list also the text stored for it.
struct ListEntry {
    std::optional<StringId> text;
    std::string_view fixed = {};
    std::string_view value = {};
};

struct Field {
    int control;
    FieldKind kind;
    keys::Key key;
    std::optional<StringId> label;     // the label beside it, or a check box's own text
    std::string_view fixedLabel = {};  // a dialog text kept in both languages
    Rule rule = Rule::None;
    std::span<const ListEntry> entries = {};  // List and Choice
    int browseButton = 0;                     // File and Colour
    // RAS page: one of the router/LAN controls, enabled only with the router/LAN entry; written
    // only then (a disabled field the user cannot mend never blocks the page).
    bool routerLan = false;
};

struct PageTable {
    PageId id;
    int dialog;                              // the page's dialog number
    std::string_view tabCaption;             // the same in both languages
    StringId title;                          // the title label
    std::optional<StringId> routerLanTitle;  // RAS page: above the router/LAN controls
    StringId help;                           // the paragraph that explains the page
    std::span<const Field> fields;
};

// The nine pages in order, and one by its id.
std::span<const PageTable> pageTables();
const PageTable& pageTable(PageId id);
// The field of a page by its control number, or null.
const Field* findField(const PageTable& table, int control);

// What one page holds between its load and its save: the controls' contents by control number.
struct PageValues {
    int language = kDefaultLanguage;   // MISCELLANEOUS/LANGUAGE as the load found it
    std::map<int, std::string> texts;  // Text, File, Colour; Password: what was typed
    std::map<int, int> selections;     // List, Choice, Bandwidth, Language, DialEntry, Adapter: -1 none
    std::map<int, bool> checks;        // Check, Toggle, Autostart
    std::map<int, int> sliders;        // Slider
    std::set<int> passwordsStored;     // Password fields whose key holds a password
    std::set<int> passwordsTyped;      // Password fields typed into since the load
    // Choice lists: the values of their entries, in order (the table's, and a stored value the
    // table lacks, kept so that saving leaves it as it was).
    std::map<int, std::vector<std::string>> choiceValues;
    // RAS page: what follows the router/LAN entry in list 1044, whether the dial-up layer has
    // given its list yet (until then the stored entry stands in for it), and the interfaces.
    std::vector<std::string> entries;
    bool entriesListed = false;
    std::vector<AdapterInfo> adapters;
};

// What the pages read and write through, and what they are given besides the settings file.
struct PageEnv {
    std::filesystem::path settingsIni;
    const SecretSettings* secrets = nullptr;  // null: passwords can be neither read nor written
    bool osFamily1 = true;                    // the platform family whose features are all there
    const SystemInfo* system = nullptr;       // the RAS page's interfaces; null: none listed
    std::filesystem::path autostartFile;      // the Misc page's autostart entry (Autostart.h)
    std::filesystem::path executable;         // the program it starts
};

// A field the page refuses to write, with the message that names it, in the page's language.
struct FieldProblem {
    int control = 0;
    std::string message;
};

// What a save could not do, as messages in the page's language (nothing: all done).
struct SaveReport {
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};

// The page's text for a label, a check box or a list entry, in a language.
std::string labelText(const Field& field, int language);
std::string entryText(const ListEntry& entry, int language);
// The entries a list of the page shows in a language (Bandwidth, Language and the fixed lists;
// Choice lists with values.choiceValues; DialEntry and Adapter from the values).
std::vector<std::string> listTexts(const Field& field, const PageValues& values, int language);

// Load: LANGUAGE, then every control from its key; a missing key shows its default. Text
// fields show at most 259 bytes, as the settings reads give them.
PageValues loadPage(const PageTable& table, const PageEnv& env);
// The first field that cannot be written, or nothing when the page may be saved.
std::optional<FieldProblem> checkPage(const PageTable& table, const PageValues& values);
// Save: every control to its key (see the page rules in RasPage.h, NetPage.h, LookPage.h and
// MiscPage.h for the controls with rules of their own). Refuses nothing: check first.
SaveReport savePage(const PageTable& table, const PageValues& values, const PageEnv& env);

}  // namespace quibnet::config
