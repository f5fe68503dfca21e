#include "config/RasPage.h"

#include <algorithm>
#include <cstdint>

#include "base/FormatText.h"
#include "base/SettingsKeys.h"
#include "config/ConfigTexts.h"

namespace quibnet::config {
namespace {

constexpr std::uint64_t kBitsPerMegabit = 1000000;
// A speed the kernel reports as all ones (some drivers' "unknown") is no speed.
constexpr std::uint64_t kUnknownMegabits = 0xFFFFFFFFULL;

// A control without a recorded selection counts as -1, the same as a list with nothing selected.
int selectionOf(const PageValues& values, int control) {
    const auto it = values.selections.find(control);
    return it == values.selections.end() ? -1 : it->second;
}

bool checked(const PageValues& values, int control) {
    const auto it = values.checks.find(control);
    return it != values.checks.end() && it->second;
}

}  // namespace

void showStoredEntry(PageValues& values, const std::string& selected) {
    values.entries.clear();
    values.entriesListed = false;
    if (selected.empty()) {
        values.selections[kEntryList] = kRouterLanEntry;
    } else {
        values.entries.push_back(selected);
        // Position 1, since position 0 is the router/LAN entry, which is not kept in entries.
        values.selections[kEntryList] = 1;
    }
}

void showListedEntries(PageValues& values, const Result<std::vector<std::string>>& listed) {
    if (!listed.ok()) {
        return;
    }
    // The name has to be read before entries is replaced, because the selection is a position in
    // the old list.
    const std::string wanted = selectedEntryName(values);
    values.entries = listed.value();
    values.entriesListed = true;
    const auto it =
        wanted.empty() ? values.entries.end() : std::find(values.entries.begin(), values.entries.end(), wanted);
    // The added 1 skips the router/LAN entry: when the wanted name is second in the listing, its
    // offset 1 becomes selection 2.
    values.selections[kEntryList] =
        it == values.entries.end() ? kRouterLanEntry : static_cast<int>(it - values.entries.begin()) + 1;
}

std::string selectedEntryName(const PageValues& values) {
    const int selection = selectionOf(values, kEntryList);
    // With two entries the valid selections are 1 and 2; 0, -1 and 3 all give an empty name.
    if (selection <= kRouterLanEntry || static_cast<std::size_t>(selection) > values.entries.size()) {
        return {};
    }
    return values.entries[static_cast<std::size_t>(selection) - 1];
}

bool routerLanSelected(const PageValues& values) {
    return selectedEntryName(values).empty();
}

bool noNetBiosEnabled(const PageValues& values, bool osFamily1) {
    return osFamily1 && routerLanSelected(values);
}

// The result is a position in the list, not a kernel index: for interfaces with indexes 1 and 3,
// nicIndex 3 gives 1, and an unknown 7 falls back to 0.
int adapterSelectionFor(const std::vector<AdapterInfo>& adapters, int nicIndex) {
    if (adapters.empty()) {
        return -1;
    }
    const auto it = std::find_if(adapters.begin(), adapters.end(), [&](const AdapterInfo& adapter) {
        return nicIndex >= 0 && adapter.index == static_cast<unsigned>(nicIndex);
    });
    return it == adapters.end() ? 0 : static_cast<int>(it - adapters.begin());
}

std::string adapterDetails(const std::vector<AdapterInfo>& adapters) {
    std::string details;
    for (const AdapterInfo& adapter : adapters) {
        std::optional<unsigned> megabits;
        // 100000000 bits per second gives 100. The comparison also ensures that the quotient fits
        // the unsigned it is cast to.
        if (adapter.speedBitsPerSecond && *adapter.speedBitsPerSecond / kBitsPerMegabit < kUnknownMegabits) {
            megabits = static_cast<unsigned>(*adapter.speedBitsPerSecond / kBitsPerMegabit);
        }
        const char* description = adapter.description.c_str();
        if (megabits && adapter.mtu) {
            details += formatText(kAdapterDetailsFormat, description, *megabits, *adapter.mtu);
        } else if (adapter.mtu) {
            details += formatText(kAdapterNoSpeedFormat, description, *adapter.mtu);
        } else if (megabits) {
            details += formatText(kAdapterNoMtuFormat, description, *megabits);
        } else {
            details += formatText(kAdapterNothingFormat, description);
        }
    }
    return details;
}

bool saveEntryChoice(const std::filesystem::path& settingsIni, const PageValues& values, bool osFamily1) {
    bool ok = true;
    const std::string entry = selectedEntryName(values);
    if (!entry.empty()) {
        // The &= form does not short-circuit, so the later keys are still written after one write
        // has failed.
        ok &= keys::write(settingsIni, keys::kRasSelected, entry);
        ok &= keys::write(settingsIni, keys::kNetworkRouterLan, "0");
        ok &= keys::write(settingsIni, keys::kNetworkIpByHttp, "0");
        return ok;
    }
    ok &= keys::write(settingsIni, keys::kRasSelected, "");
    ok &= keys::write(settingsIni, keys::kNetworkRouterLan, "1");
    const int adapter = selectionOf(values, kAdapterList);
    // Without a valid interface selection the stored index and name are left alone.
    if (adapter >= 0 && static_cast<std::size_t>(adapter) < values.adapters.size()) {
        const AdapterInfo& chosen = values.adapters[static_cast<std::size_t>(adapter)];
        ok &= keys::write(settingsIni, keys::kNetworkNicIndex, std::to_string(chosen.index));
        ok &= keys::write(settingsIni, keys::kNetworkNicDesc, chosen.name.empty() ? chosen.description : chosen.name);
    }
    ok &= keys::write(settingsIni, keys::kNetworkIpByHttp, checked(values, kIpByHttpCheck) ? "1" : "0");
    ok &= keys::write(settingsIni, keys::kNetworkNoNetBiosStats,
                      osFamily1 && checked(values, kNoNetBiosCheck) ? "1" : "0");
    return ok;
}

}  // namespace quibnet::config
