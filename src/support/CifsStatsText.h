#pragma once

#include <string_view>

namespace quibnet::support {

// The bytes read and written that the text of /proc/fs/cifs/Stats gives, summed over every
// share it lists. What a share's block holds depends on its dialect:
//   SMB2 and SMB3:  "Bytes read: 123  Bytes written: 456"
//   SMB1 (cifs):    "Reads:  12 Bytes: 123" and "Writes: 3 Bytes: 456"
// SMB2/3 blocks also carry "Reads: 12 total 0 failed" lines, which hold request counts, not bytes.
// Both shapes are summed, so a mix of old and new mounts counts every share once. Lines are
// ended by LF; a line that holds none of these counts nothing.
struct CifsTotals {
    unsigned long long read = 0;
    unsigned long long written = 0;
};
CifsTotals sumCifsStats(std::string_view text);

}  // namespace quibnet::support
