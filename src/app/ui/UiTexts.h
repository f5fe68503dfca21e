#pragma once

// The front end's own texts that the string table does not carry (they are the same in both
// languages): the caption of the program's boxes and of the language chooser.
namespace quibnet::ui {

inline constexpr const char* kProgramCaption = "Quibnet";

}  // namespace quibnet::ui
