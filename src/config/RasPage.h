#pragma once

#include <string>
#include <vector>

#include "config/ConfigPage.h"
#include "platform/Result.h"
#include "platform/SystemInfo.h"

// The RAS page's rules of its own: the entry list 1044 (the router/LAN entry, then the dial-up
// layer's entries in its order), the interfaces list 1169 with their details, which controls the
// router/LAN entry enables, and what saving writes for each choice.
namespace quibnet::config {

inline constexpr int kEntryList = 1044;
inline constexpr int kAdapterList = 1169;
inline constexpr int kIpByHttpCheck = 1167;
inline constexpr int kNoNetBiosCheck = 1168;
inline constexpr int kAdapterDetails = 1144;
inline constexpr int kRouterLanEntry = 0;  // the first entry of list 1044

// Before the dial-up layer has answered (it may wait on the system bus), list 1044 holds the
// router/LAN entry and the stored RAS/SELECTED standing in for its entry, selected: a save in
// between leaves the choice as it was.
void showStoredEntry(PageValues& values, const std::string& selected);
// The dial-up layer's answer. Its entries follow the router/LAN entry; the one named `wanted`
// (the entry selected now: the stored one or the user's choice meanwhile) is selected, the
// router/LAN entry when there is none by that name. A failed listing tells nothing about what
// exists: the list stays as it is.
void showListedEntries(PageValues& values, const Result<std::vector<std::string>>& listed);
// The name of the entry selected in list 1044; "" for the router/LAN entry or nothing.
std::string selectedEntryName(const PageValues& values);
// The router/LAN entry or nothing is selected: the router/LAN controls are enabled.
bool routerLanSelected(const PageValues& values);
// Check box 1168 needs the router/LAN entry and the platform family 1.
bool noNetBiosEnabled(const PageValues& values, bool osFamily1);

// The interface list 1169 selects the first interface, then the one whose kernel index is
// NETWORK/NICINDEX; -1 when there is none.
int adapterSelectionFor(const std::vector<AdapterInfo>& adapters, int nicIndex);
// Label 1144: one line per interface, its speed in Mbit/s and its MTU; what the kernel does not
// give is shown as unknown.
std::string adapterDetails(const std::vector<AdapterInfo>& adapters);

// What saving list 1044 and the router/LAN controls writes:
// - router/LAN (or nothing selected): SELECTED "", ROUTERLAN "1"; with an interface selected
//   NICINDEX its kernel index and NICDESC its name; IPBYHTTP from 1167; NONETBIOSSTATS "1" when
//   the platform family is 1 and 1168 is checked, else "0";
// - a dial-up entry: SELECTED its name, ROUTERLAN "0", IPBYHTTP "0"; NICINDEX, NICDESC and
//   NONETBIOSSTATS stay as they are.
// False when a write failed.
bool saveEntryChoice(const std::filesystem::path& settingsIni, const PageValues& values, bool osFamily1);

}  // namespace quibnet::config
