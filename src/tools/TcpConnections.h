#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/NameResolver.h"
#include "platform/TcpTable.h"

namespace quibnet {

// The connection table's state numbers as the window names them (1 closed ... 12 delete TCB);
// 0 for a kernel state that has no name there (TCP_NEW_SYN_RECV, anything unknown).
int tableStateOf(int kernelState);
// The name of a table state in the language; "Unknown" ("Inconnue") outside 1 to 12.
std::string tcpStateName(int tableState, int language);

// The table sorted as the window lists it: IPv4 before IPv6, then by local address, local port,
// remote address and remote port, numerically.
void sortTcpTable(std::vector<TcpRow>& rows);

// One row of the window: local address, local port, remote address, remote port, state name
// (the sixth column, the remote name, is filled by the look-up).
struct ConnectionRow {
    std::array<std::string, 5> columns;
    IpAddress remote;
};
std::vector<ConnectionRow> connectionRows(const std::vector<TcpRow>& sorted, int language);

// The reverse look-up of the remote addresses, row by row: name(index, host name) for each row
// whose address has a name (an unspecified address, 0.0.0.0 or ::, is never looked up; each
// address once). Ends at the last row, when name returns false, or on stop.
void lookUpRemoteNames(const std::vector<IpAddress>& remotes, const NameResolver& resolver,
                       const std::function<bool(std::size_t, const std::string&)>& name, std::stop_token stop);

}  // namespace quibnet
