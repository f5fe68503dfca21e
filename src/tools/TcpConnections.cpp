/*
 * Turns the kernel's TCP rows into the text rows of the connection window and finds the remote
 * host names in a later pass. The rows are sorted on their values before any text is made, and the
 * formatting step keeps the order it is given. Each kernel state becomes a table number first, and
 * that number a name. The functions share no state, so each can be called alone on its own
 * arguments.
 */
#include "tools/TcpConnections.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/StringTable.h"

namespace quibnet {
namespace {

// Names without a text of their own are the same in both languages.
constexpr const char* kSynSent = "SYN SENT";
constexpr const char* kSynReceived = "SYN RCVD";
constexpr const char* kTimeWait = "Time wait";
constexpr const char* kDeleteTcb = "Delete TCB";
constexpr const char* kFinWait1Suffix = " 1";
constexpr const char* kFinWait2Suffix = " 2";

}  // namespace

// No kernel state gives 12, so that name is reached only by a caller that passes the table number
// itself.
int tableStateOf(int kernelState) {
    switch (kernelState) {
        case tcpstate::kClose:
            return 1;
        case tcpstate::kListen:
            return 2;
        case tcpstate::kSynSent:
            return 3;
        case tcpstate::kSynRecv:
            return 4;
        case tcpstate::kEstablished:
            return 5;
        case tcpstate::kFinWait1:
            return 6;
        case tcpstate::kFinWait2:
            return 7;
        case tcpstate::kCloseWait:
            return 8;
        case tcpstate::kClosing:
            return 9;
        case tcpstate::kLastAck:
            return 10;
        case tcpstate::kTimeWait:
            return 11;
        default:  // TCP_NEW_SYN_RECV (a request not yet a socket) and anything newer
            return 0;
    }
}

// Expects a number from tableStateOf, not the kernel's own. The 0 given there for an unnamed state
// falls to the default.
std::string tcpStateName(int tableState, int language) {
    switch (tableState) {
        case 1:
            return tr(str::kTcpStateClosed, language);
        case 2:
            return tr(str::kTcpStateListening, language);
        case 3:
            return kSynSent;
        case 4:
            return kSynReceived;
        case 5:
            return tr(str::kTcpStateEstablished, language);
        case 6:
            // Both FIN wait states share one translated text and differ only in the suffix: 6 ends
            // in 1, 7 in 2.
            return tr(str::kTcpStateFinWait, language) + kFinWait1Suffix;
        case 7:
            return tr(str::kTcpStateFinWait, language) + kFinWait2Suffix;
        case 8:
            return tr(str::kTcpStateCloseWait, language);
        case 9:
            return tr(str::kTcpStateClosing, language);
        case 10:
            return tr(str::kTcpStateLastAck, language);
        case 11:
            return kTimeWait;
        case 12:
            return kDeleteTcb;
        default:
            return tr(str::kTcpStateUnknown, language);
    }
}

void sortTcpTable(std::vector<TcpRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const TcpRow& a, const TcpRow& b) {
        // The tuples are compared field by field up to the first difference. Ports compare as
        // numbers, so 80 comes before 443, which as text would be the other way round. Rows equal
        // in all five fields may end up in either order, as std::sort is not stable.
        return std::tie(a.localAddress, a.localPort, a.remoteAddress, a.remotePort, a.kernelState) <
               std::tie(b.localAddress, b.localPort, b.remoteAddress, b.remotePort, b.kernelState);
    });
}

std::vector<ConnectionRow> connectionRows(const std::vector<TcpRow>& sorted, int language) {
    std::vector<ConnectionRow> out;
    out.reserve(sorted.size());
    // Most rows share a state: each name is made once per language.
    std::map<int, std::string> names;
    const auto port = [](std::uint16_t value) { return std::to_string(value); };
    for (const TcpRow& row : sorted) {
        const int state = tableStateOf(row.kernelState);
        // The key is the table state, so all kernel states that map to 0 share one entry.
        auto name = names.find(state);
        if (name == names.end()) {
            name = names.emplace(state, tcpStateName(state, language)).first;
        }
        out.push_back(ConnectionRow{{row.localAddress.text(), port(row.localPort), row.remoteAddress.text(),
                                     port(row.remotePort), name->second},
                                    row.remoteAddress});
    }
    return out;
}

void lookUpRemoteNames(const std::vector<IpAddress>& remotes, const NameResolver& resolver,
                       const std::function<bool(std::size_t, const std::string&)>& name, std::stop_token stop) {
    // Failed look-ups are kept too, as empty optionals: an address without a name is asked for
    // once, however many rows hold it.
    std::map<IpAddress, std::optional<std::string>> known;
    for (std::size_t i = 0; i < remotes.size(); ++i) {
        // The reverse call takes no stop token, so a stop is seen only between rows.
        if (stop.stop_requested()) {
            return;
        }
        const IpAddress& address = remotes[i];
        if (address.isUnspecified()) {
            continue;
        }
        auto it = known.find(address);
        if (it == known.end()) {
            it = known.emplace(address, resolver.reverse(address)).first;
        }
        if (it->second && !name(i, *it->second)) {
            return;
        }
    }
}

}  // namespace quibnet
