/*
 * Copies the compiled-in records once into a vector indexed by entry number, with a parallel
 * vector of flags saying which numbers exist and what they are. Lookups test the flags before they
 * index, so a number in a gap or outside the table gives null or an empty view. Nothing changes
 * the table after construction, so the pointers and views it hands out hold until the program
 * exits.
 */
#include "base/StringTable.h"

#include <algorithm>
#include <cstdint>

#include "base/StringTableData.h"

namespace quibnet {

namespace {

constexpr int kEntriesPerBlock = 10;  // French, English, then eight "*" (or a third text at base + 2)
constexpr std::string_view kPlaceholder = "*";

// Per entry number: whether the entry exists and whether it starts a block.
enum EntryFlag : std::uint8_t {
    kPresent = 1,
    kBlockBase = 2,
    kFrenchOnlyBase = 4,
    kThirdText = 8,
};

}  // namespace

// Entries live in a flat vector indexed by entry number (about 2500 of them), built once from the
// compiled-in records, so a lookup is two bounds checks and an index.
struct StringTable::Impl {
    std::vector<std::string> entries;
    std::vector<std::uint8_t> flags;
    std::vector<int> bases;

    std::uint8_t flagsOf(int n) const {
        return n >= 0 && static_cast<std::size_t>(n) < flags.size() ? flags[static_cast<std::size_t>(n)] : 0;
    }
    // Does no range check: the constructor has to size both vectors first.
    void put(int n, std::string text, std::uint8_t flag) {
        entries[static_cast<std::size_t>(n)] = std::move(text);
        flags[static_cast<std::size_t>(n)] |= static_cast<std::uint8_t>(kPresent | flag);
    }
};

StringTable::StringTable() {
    auto impl = std::make_unique<Impl>();
    const auto records = detail::builtInStringRecords();
    int size = 0;
    for (const auto& r : records) {
        // The highest entry number plus one: a full block at base 2490 needs 2500 places, a
        // French-only entry there 2491.
        size = std::max(size, r.base + (r.english != nullptr ? kEntriesPerBlock : 1));
    }
    impl->entries.resize(static_cast<std::size_t>(size));
    impl->flags.resize(static_cast<std::size_t>(size), 0);
    impl->bases.reserve(records.size());
    for (const auto& r : records) {
        impl->bases.push_back(r.base);
        if (r.english == nullptr) {
            impl->put(r.base, r.french, kFrenchOnlyBase);
            continue;
        }
        impl->put(r.base, r.french, kBlockBase);
        impl->put(r.base + 1, r.english, 0);
        for (int k = 2; k < kEntriesPerBlock; ++k) {
            const bool third = k == 2 && r.third != nullptr;
            impl->put(r.base + k, third ? std::string(r.third) : std::string(kPlaceholder), third ? kThirdText : 0);
        }
    }
    impl_ = std::move(impl);
}

StringTable::~StringTable() = default;

const StringTable& StringTable::builtIn() {
    static const StringTable table;
    return table;
}

const std::string* StringTable::entry(int n) const {
    return (impl_->flagsOf(n) & kPresent) != 0 ? &impl_->entries[static_cast<std::size_t>(n)] : nullptr;
}

std::string_view StringTable::text(StringId id, int language) const {
    const std::uint8_t f = impl_->flagsOf(id.base);
    if ((f & kFrenchOnlyBase) != 0) {
        return impl_->entries[static_cast<std::size_t>(id.base)];
    }
    // Numbers inside a block, such as base + 1, exist but are no base, so they give an empty text
    // here.
    if ((f & kBlockBase) == 0) {
        return {};
    }
    // Keeps the index inside the block: base 100 with language 10 would otherwise read entry 110,
    // which belongs to another text.
    if (language < 0 || language >= kEntriesPerBlock) {
        return kPlaceholder;
    }
    return impl_->entries[static_cast<std::size_t>(id.base + language)];
}

std::string_view StringTable::third(StringId id) const {
    // Entry base + 2 exists in every full block, so its presence proves nothing; kThirdText tells
    // a real text from the "*" filler.
    if ((impl_->flagsOf(id.base) & kBlockBase) == 0 || (impl_->flagsOf(id.base + 2) & kThirdText) == 0) {
        return {};
    }
    return impl_->entries[static_cast<std::size_t>(id.base + 2)];
}

bool StringTable::hasBase(int base) const {
    return (impl_->flagsOf(base) & (kBlockBase | kFrenchOnlyBase)) != 0;
}

const std::vector<int>& StringTable::bases() const {
    return impl_->bases;
}

std::string trWith(StringId id, int language, std::string_view text) {
    constexpr std::string_view kPlaceholder = "%s";
    std::string out = tr(id, language);
    // Replaces the first %s and no later one. The local kPlaceholder hides the "*" of the same
    // name above.
    if (const auto at = out.find(kPlaceholder); at != std::string::npos) {
        out.replace(at, kPlaceholder.size(), text);
    }
    return out;
}

}  // namespace quibnet
