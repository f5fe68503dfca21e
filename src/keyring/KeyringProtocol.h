#pragma once

#include <cstddef>

// What quibnet-keyring says to the key store that runs it. The helper is the one program that
// links libsecret, so GLib and GIO (some 3.5 MB resident) never enter the programs' own
// address space. It takes no argument and reads nothing; it asks the Secret Service once and
// writes one answer on its standard output (a pipe of the key store), then ends:
//   one byte, the outcome;
//   for Found and Stored, the 32 bytes of the key;
//   then, up to the end, the note: why the Secret Service was not used (UTF-8, no line break).
// The key store bounds the whole exchange and kills the helper when the time is up or when it is
// told to stop.
namespace quibnet::keyring {

inline constexpr const char* kProgramName = "quibnet-keyring";

enum class Outcome : char {
    Found = 'F',        // an unlocked item of ours: the key
    Stored = 'S',       // there was none; a new key is now in the default collection
    Unavailable = 'U',  // no service, no usable default collection: the key file may serve
    Refused = 'R',      // an item of ours that cannot be used now (locked, damaged): no new key may be made
};

// An answer is never longer: the outcome, the key and a note of a few lines at most.
inline constexpr std::size_t kMaxAnswerBytes = 4096;

}  // namespace quibnet::keyring
