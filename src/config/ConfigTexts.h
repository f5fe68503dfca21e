#pragma once

#include <optional>
#include <string_view>

// The configuration sheet's own texts that are the same in both languages (labels that are not
// in the string table), and the formats of the texts it builds.
namespace quibnet::config {

inline constexpr std::string_view kSheetCaption = "Configuration";

// DynDNS page labels.
inline constexpr std::string_view kWildcardLabel = "Wild card :";
inline constexpr std::string_view kMxLabel = "MX :";
inline constexpr std::string_view kBackupMxLabel = "Backup MX :";
inline constexpr std::string_view kOfflineLabel = "Offline mode :";
inline constexpr std::string_view kDonatorsOnly = "(Donators ONLY)";

// The text of the browse buttons beside file and colour fields.
inline constexpr std::string_view kBrowseText = "...";

// Net page: one entry of the bandwidth lists.
inline constexpr const char* kBandwidthFormat = "%u kbits/s";
// Look page: the transparency label at load, and while the slider moves (value, then percent).
inline constexpr const char* kTransparencyFormat = "%s : %d";
inline constexpr const char* kTransparencyMovingFormat = "%s : %d (%u%%)";
// RAS page: one line of the interfaces' details, and the same for an interface whose speed or
// MTU the kernel does not give (a virtual interface, a link that is down).
inline constexpr const char* kAdapterDetailsFormat = "%s, speed : %u Mbps, MTU : %u\n";
inline constexpr const char* kAdapterNoSpeedFormat = "%s, speed : unknown, MTU : %u\n";
inline constexpr const char* kAdapterNoMtuFormat = "%s, speed : %u Mbps, MTU : unknown\n";
inline constexpr const char* kAdapterNothingFormat = "%s, speed : unknown, MTU : unknown\n";

// What the browse button of a file field opens: a file chooser titled with the field's label,
// showing the files of the pattern (both cases: file names are case-sensitive here), or only the
// files the user may execute.
struct FileChooser {
    int browseButton;
    std::string_view filterName;
    std::string_view patterns;  // blank-separated, as the toolkit's filters write them
    bool executablesOnly = false;
};
inline constexpr FileChooser kFileChoosers[] = {
    {1094, "Wave", "*.WAV *.wav"},
    {1095, "Wave", "*.WAV *.wav"},
    {1096, "Wave", "*.WAV *.wav"},
    {1102, "Bitmaps", "*.BMP *.bmp"},
    // Programs here carry no extension: every file the user may run, scripts included.
    {1100, "Executables and Commands", "*", true},
};
inline std::optional<FileChooser> fileChooserFor(int browseButton) {
    for (const FileChooser& chooser : kFileChoosers) {
        if (chooser.browseButton == browseButton) {
            return chooser;
        }
    }
    return std::nullopt;
}

}  // namespace quibnet::config
