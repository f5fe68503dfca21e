/*
 * Carries the values of a settings page between the ini file and the page's controls, led by a
 * table of fields instead of code for each page. loadPage fills a PageValues from the file,
 * checkPage names the first field whose text breaks its rule, and savePage writes the values back
 * and gathers problems as texts for the user. Values are kept by control number, and a selection
 * of -1 means that nothing in the list stands for the stored value. savePage does not apply the
 * rules itself, so checkPage has to come first.
 */
#include "config/ConfigPage.h"

#include <algorithm>
#include <cctype>

#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "config/Autostart.h"
#include "config/FieldChecks.h"
#include "config/LookPage.h"
#include "config/MiscPage.h"
#include "config/NetPage.h"
#include "config/RasPage.h"

namespace quibnet::config {
namespace {

// Strips spaces and tabs but no other white space. The result is a view into the caller's text and
// must not outlive it. For "  ab " first is 2 and the last position 3, so the length is 3 - 2 + 1
// = 2.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Matches a value of the file with one of a list whatever its case and outer blanks: " Abc" equals
// "abc ". The sizes are compared first because std::equal reads as many characters of b as a has.
// The casts are needed since tolower is undefined for a negative char.
bool sameValue(std::string_view a, std::string_view b) {
    a = trimmed(a);
    b = trimmed(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A control without a selection gives -1, the same as a stored value the list does not know;
// savePage then mostly leaves the key alone.
int selectionOf(const PageValues& values, int control) {
    const auto it = values.selections.find(control);
    return it == values.selections.end() ? -1 : it->second;
}

std::string textOf(const PageValues& values, int control) {
    const auto it = values.texts.find(control);
    return it == values.texts.end() ? std::string() : it->second;
}

bool checkedIn(const PageValues& values, int control) {
    const auto it = values.checks.find(control);
    return it != values.checks.end() && it->second;
}

// The stored text of a password key as it is in the file (the protected form), never decoded.
std::string storedPassword(const std::filesystem::path& ini, const keys::Key& key) {
    // An empty result stands for no stored password, and both loadPage and savePage count on that.
    return profile::readString(ini, key.section, key.name, "");
}

// Server, WebAddressOrEmpty and Program accept an empty text before their check is asked; for the
// other rules with a check, that check alone decides.
bool passes(Rule rule, const std::string& text) {
    switch (rule) {
        case Rule::None:
            return true;
        case Rule::Server:
            return text.empty() || isServerAddress(text);
        case Rule::ServerRequired:
            return isServerAddress(text);
        case Rule::WebAddress:
            return isWebAddress(text);
        case Rule::WebAddressOrEmpty:
            return text.empty() || isWebAddress(text);
        case Rule::Program:
            return text.empty() || isExecutableProgram(text);
        case Rule::Number:
            return isFieldNumber(text);
        case Rule::Colour:
            return isColourValue(text);
    }
    return true;
}

// None is listed just to complete the switch: passes() accepts any text under it, so no message is
// ever asked for.
StringId messageOf(Rule rule) {
    switch (rule) {
        case Rule::Server:
        case Rule::ServerRequired:
            return str::kBadServerAddress;
        case Rule::WebAddress:
        case Rule::WebAddressOrEmpty:
            return str::kBadWebAddress;
        case Rule::Program:
            return str::kBadProgram;
        case Rule::Number:
            return str::kBadNumber;
        case Rule::Colour:
        case Rule::None:
            break;
    }
    return str::kBadColour;
}

// A label as a message names it: without the colon some labels end with.
std::string fieldName(const Field& field, int language) {
    // Colons and blanks go in whatever order they stand at the end, so "Server : " becomes
    // "Server".
    std::string name = labelText(field, language);
    while (!name.empty() && (name.back() == ':' || name.back() == ' ')) {
        name.pop_back();
    }
    return name;
}

bool hasField(const PageTable& table, FieldKind kind) {
    return std::any_of(table.fields.begin(), table.fields.end(), [&](const Field& f) { return f.kind == kind; });
}

}  // namespace

std::string labelText(const Field& field, int language) {
    // A label with a string id follows the language; fixedLabel reads the same in all of them.
    return field.label ? tr(*field.label, language) : std::string(field.fixedLabel);
}

std::string entryText(const ListEntry& entry, int language) {
    return entry.text ? tr(*entry.text, language) : std::string(entry.fixed);
}

// For List and Choice the position of a text is the number loadPage puts into selections, so the
// order here has to stay in step with it. Kinds without a list give an empty vector.
std::vector<std::string> listTexts(const Field& field, const PageValues& values, int language) {
    std::vector<std::string> texts;
    switch (field.kind) {
        case FieldKind::List:
            for (const ListEntry& entry : field.entries) {
                texts.push_back(entryText(entry, language));
            }
            break;
        case FieldKind::Choice:
            // Goes through the loaded values and not field.entries, because loadPage may have
            // added one from the file. With entries A and B and a stored x there are three texts,
            // the last being x itself.
            if (const auto it = values.choiceValues.find(field.control); it != values.choiceValues.end()) {
                for (const std::string& value : it->second) {
                    const auto known = std::find_if(field.entries.begin(), field.entries.end(),
                                                    [&](const ListEntry& e) { return sameValue(e.value, value); });
                    texts.push_back(known != field.entries.end() ? entryText(*known, language) : value);
                }
            }
            break;
        case FieldKind::Bandwidth:
            for (int i = 0; i < kBandwidthEntries; ++i) {
                texts.push_back(bandwidthText(i));
            }
            break;
        case FieldKind::Language:
            for (const std::string_view name : kLanguageNames) {
                texts.emplace_back(name);
            }
            break;
        case FieldKind::DialEntry:
            // The router/LAN entry takes position 0, so the dial entry at index n of
            // values.entries stands at n + 1.
            texts.push_back(tr(str::kRouterLanEntry, language));
            texts.insert(texts.end(), values.entries.begin(), values.entries.end());
            break;
        case FieldKind::Adapter:
            for (const AdapterInfo& adapter : values.adapters) {
                texts.push_back(adapter.description);
            }
            break;
        default:
            break;
    }
    return texts;
}

PageValues loadPage(const PageTable& table, const PageEnv& env) {
    const auto& ini = env.settingsIni;
    PageValues values;
    // Read for every page, whether or not it has a Language field, because checkPage and savePage
    // word their messages in this language.
    values.language = keys::readNumber(ini, keys::kMiscLanguage);
    for (const Field& field : table.fields) {
        const int c = field.control;
        switch (field.kind) {
            case FieldKind::Text:
            case FieldKind::File:
            case FieldKind::Colour:
                values.texts[c] = keys::readText(ini, field.key);
                break;
            case FieldKind::Password:
                // The stored password does not reach the page: the text stays empty and
                // passwordsStored records that there is one. savePage tells an untouched field
                // from a cleared one by passwordsTyped, not by the text.
                values.texts[c].clear();
                if (!storedPassword(ini, field.key).empty()) {
                    values.passwordsStored.insert(c);
                }
                break;
            case FieldKind::List: {
                const int stored = keys::readNumber(ini, field.key);
                // With three entries, 0 to 2 select one; a stored 3 or -2 gives -1, and savePage
                // then leaves that number in the file.
                values.selections[c] =
                    stored >= 0 && static_cast<std::size_t>(stored) < field.entries.size() ? stored : -1;
                break;
            }
            case FieldKind::Choice: {
                const std::string stored = keys::readText(ini, field.key);
                std::vector<std::string> choices;
                int selected = -1;
                for (const ListEntry& entry : field.entries) {
                    // The first match wins if two entries compare equal. choices.size() is taken
                    // before the entry is added, so it is that entry's own position.
                    if (selected < 0 && sameValue(entry.value, stored)) {
                        selected = static_cast<int>(choices.size());
                    }
                    choices.emplace_back(entry.value);
                }
                // A blank value adds no choice and the selection stays -1. With two entries and an
                // unknown value, the value becomes choice 2 and is selected.
                if (selected < 0 && !trimmed(stored).empty()) {
                    // A value of the file the list does not know: shown as it is, so saving keeps it.
                    selected = static_cast<int>(choices.size());
                    choices.push_back(stored);
                }
                values.choiceValues[c] = std::move(choices);
                values.selections[c] = selected;
                break;
            }
            case FieldKind::Check:
            case FieldKind::Toggle:
            case FieldKind::Autostart:
                // Any number but 0 counts as checked, so a stored 5 is written back as 1.
                values.checks[c] = keys::readNumber(ini, field.key) != 0;
                break;
            case FieldKind::Bandwidth:
                values.selections[c] = bandwidthIndex(keys::readNumber(ini, field.key));
                break;
            case FieldKind::Slider:
                // A value outside the range shows as the nearest limit, and where savePage writes
                // the slider, that limit replaces it in the file.
                values.sliders[c] = std::clamp(keys::readNumber(ini, field.key), kTransparencyMin, kTransparencyMax);
                break;
            case FieldKind::Language:
                values.selections[c] = languageEntryFor(keys::readNumber(ini, field.key));
                break;
            case FieldKind::DialEntry:
                showStoredEntry(values, keys::readText(ini, field.key));
                break;
            case FieldKind::Adapter:
                // Without a system object, or when the query fails, the adapter list stays empty
                // and the stored number is matched against that; the page still loads.
                if (env.system != nullptr) {
                    if (Result<std::vector<AdapterInfo>> adapters = env.system->adapters()) {
                        values.adapters = std::move(adapters.value());
                    }
                }
                values.selections[c] = adapterSelectionFor(values.adapters, keys::readNumber(ini, field.key));
                break;
        }
    }
    // Stands after the loop so that it overrides whatever the fields above may have set for this
    // check box.
    if (hasField(table, FieldKind::DialEntry) && !env.osFamily1) {
        values.checks[kNoNetBiosCheck] = false;  // only the platform family 1 has the counters
    }
    return values;
}

// Stops at the first problem in table order, and gives the control's number with the message so
// that the caller can tell which field is meant.
std::optional<FieldProblem> checkPage(const PageTable& table, const PageValues& values) {
    const int language = values.language;
    // A page without a dial entry list counts as router/LAN, so all its fields are checked. On a
    // page with one, the router/LAN fields matter only while that entry is selected.
    const bool routerLan = !hasField(table, FieldKind::DialEntry) || routerLanSelected(values);
    for (const Field& field : table.fields) {
        if (field.routerLan && !routerLan) {
            continue;
        }
        const std::string text = textOf(values, field.control);
        if (field.kind == FieldKind::Password) {
            // A stored password that was not retyped is not measured. The limit counts bytes, so
            // an accented letter in UTF-8 uses up two. Password fields go no further than this
            // branch, so their rule is not consulted.
            if (values.passwordsTyped.count(field.control) != 0 && text.size() > kMaxProtectedPasswordBytes) {
                return FieldProblem{field.control, formatText(tr(str::kPasswordTooLong, language).c_str(),
                                                              fieldName(field, language).c_str(),
                                                              static_cast<unsigned>(kMaxProtectedPasswordBytes))};
            }
            continue;
        }
        // Kinds that keep no text arrive here with "", so a field of such a kind needs a rule that
        // accepts an empty text.
        if (!passes(field.rule, text)) {
            return FieldProblem{field.control, trWith(messageOf(field.rule), language, fieldName(field, language))};
        }
    }
    return std::nullopt;
}

// A failed write does not end the save: the remaining fields are still tried, and the failures are
// reported together at the end. Because &= evaluates its right side even when written is already
// false, every write is carried out.
SaveReport savePage(const PageTable& table, const PageValues& values, const PageEnv& env) {
    const auto& ini = env.settingsIni;
    const int language = values.language;
    SaveReport report;
    bool written = true;
    // The same condition as in checkPage, so router/LAN texts that were skipped there are not
    // written here unchecked.
    const bool routerLan = !hasField(table, FieldKind::DialEntry) || routerLanSelected(values);
    for (const Field& field : table.fields) {
        const int c = field.control;
        if (field.routerLan && (!routerLan || field.kind != FieldKind::Text)) {
            continue;  // the entry choice writes the router/LAN check boxes and the interface
        }
        switch (field.kind) {
            case FieldKind::Text:
            case FieldKind::File:
            case FieldKind::Colour:
                // A text longer than the limit is shortened here without a message to the user.
                written &= keys::write(ini, field.key, cutToBytes(textOf(values, c), profile::kMaxValueBytes));
                break;
            case FieldKind::Password: {
                const std::string_view section = field.key.section;
                const std::string_view name = field.key.name;
                // Being in passwordsTyped is what counts, so a password the user emptied is passed
                // on as an empty text. An untouched one that is absent or already protected leaves
                // the key alone.
                if (values.passwordsTyped.count(c) != 0) {
                    // With no secrets object a typed password is reported as not stored; it is not
                    // written in clear instead.
                    if (env.secrets == nullptr || !env.secrets->WriteSecretSetting(section, name, textOf(values, c))) {
                        report.problems.push_back(
                            trWith(str::kPasswordNotStored, language, fieldName(field, language)));
                    }
                } else if (const std::string stored = storedPassword(ini, field.key);
                           !stored.empty() && !isProtectedValue(stored) && env.secrets != nullptr) {
                    // Left as it was, but a password found in clear is stored protected from now on.
                    (void)env.secrets->WriteSecretSetting(section, name, env.secrets->ReadSecretSetting(section, name));
                }
                break;
            }
            case FieldKind::List:
            case FieldKind::Language:
                // A stored number the list has no entry for stays as it was.
                if (const int selected = selectionOf(values, c); selected >= 0 || field.kind == FieldKind::Language) {
                    // Language alone gets here without a selection and then falls back to English,
                    // index 1.
                    written &= keys::writeNumber(ini, field.key, selected < 0 ? kLanguageEnglish : selected);
                }
                break;
            case FieldKind::Choice:
                if (const int selected = selectionOf(values, c); selected >= 0) {
                    // at() throws if the control has no choices, so whoever sets a selection must
                    // fill choiceValues too, as loadPage does.
                    const auto& choices = values.choiceValues.at(c);
                    if (static_cast<std::size_t>(selected) < choices.size()) {
                        written &= keys::write(ini, field.key, choices[static_cast<std::size_t>(selected)]);
                    }
                }
                break;
            case FieldKind::Check:
            case FieldKind::Toggle:
                written &= keys::write(ini, field.key, checkedIn(values, c) ? "1" : "0");
                break;
            case FieldKind::Bandwidth:
                if (const int selected = selectionOf(values, c); selected >= 0) {
                    // The key holds what bandwidthBytes gives for the position, not the position
                    // itself; loadPage goes the other way with bandwidthIndex. Without a selection
                    // the key keeps its value.
                    written &= keys::writeNumber(ini, field.key, bandwidthBytes(selected));
                }
                break;
            case FieldKind::Slider:
                // On other platforms the key is left untouched, so a value set under family 1
                // survives a save there.
                if (env.osFamily1) {
                    const auto it = values.sliders.find(c);
                    written &= keys::writeNumber(ini, field.key, it == values.sliders.end() ? 0 : it->second);
                }
                break;
            case FieldKind::DialEntry:
                written &= saveEntryChoice(ini, values, env.osFamily1);
                break;
            case FieldKind::Adapter:
                break;  // with the entry choice
            case FieldKind::Autostart: {
                const bool on = checkedIn(values, c);
                written &= keys::write(ini, field.key, on ? "1" : "0");
                // Done at every save, even if the box did not change, so the entry takes up the
                // program's present path. The key is written separately: if the entry fails, the
                // user is told, but the key keeps the new choice, and that key is what loadPage
                // shows next time.
                const Result<void> done = on ? writeAutostartEntry(env.autostartFile, env.executable)
                                             : removeAutostartEntry(env.autostartFile);
                if (!done) {
                    report.problems.push_back(trWith(str::kAutostartNotSet, language, done.error().text));
                }
                break;
            }
        }
    }
    // One message covers however many writes failed, and it goes ahead of the problems gathered in
    // the loop.
    if (!written) {
        report.problems.insert(report.problems.begin(), trWith(str::kSettingsNotWritten, language, ini.string()));
    }
    return report;
}

}  // namespace quibnet::config
