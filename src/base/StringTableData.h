#pragma once

#include <span>

namespace quibnet::detail {

// One line of resources/strings.tsv as the generator compiles it in (StringTableData.cpp in the build tree).
struct StringRecord {
    int base;
    const char* name;
    const char* french;   // entry base
    const char* english;  // entry base + 1; nullptr for an entry that exists in French only
    const char* third;    // entry base + 2 when the base carries a third text, otherwise nullptr ("*")
};

// Sorted by base, no two blocks overlapping (the generator checks both).
std::span<const StringRecord> builtInStringRecords();

}  // namespace quibnet::detail
