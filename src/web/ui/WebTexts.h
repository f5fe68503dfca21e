#pragma once

// The web helpers' own texts that are the same in both languages: the windows' captions and
// banners and the add and remove buttons.
namespace quibnet::ui {

inline constexpr const char* kEzSearchCaption = "Quibnet - EZSearch";
inline constexpr const char* kEzSearchBanner = "Quibnet EZSearch";
inline constexpr const char* kEzTrackCaption = "Quibnet - EZTrack";
inline constexpr const char* kEzTrackBanner = "Quibnet EZTrack";
inline constexpr const char* kAddUrlButton = "+ URL";
inline constexpr const char* kRemoveUrlButton = "- URL";
// The add dialog's caption: this, then the text of its "Add URL" button.
inline constexpr const char* kAddUrlCaptionPrefix = "Quibnet - ";

}  // namespace quibnet::ui
