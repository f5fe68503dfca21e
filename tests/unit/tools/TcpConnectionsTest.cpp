/*
 * Tests the steps that turn the system's TCP table into a displayed list: parsing the text of the
 * proc files, sorting rows, translating kernel states to names and looking up remote host names.
 * Rows carry the kernel's state number from the parser through the sort, and it becomes a table
 * number and a name when the display columns are made. Sorting works in place and comes before the
 * columns are built, since these keep the order of the rows. The name lookup works on a separate
 * list of addresses and reports back by index through a callback.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/FakeNetTools.h"
#include "platform/linux/TcpTableLinux.h"
#include "tools/TcpConnections.h"

namespace quibnet {
namespace {

using ::testing::ElementsAre;

// The kernel and the table number the same states differently, so a kernel value must go through
// tableStateOf before tcpStateName. Values without a counterpart become 0, which is shown as
// unknown.
TEST(TcpConnectionsTest, KernelStatesTakeTheTablesNames) {
    struct Case {
        int kernel;
        int table;
        const char* french;
        const char* english;
    } cases[] = {
        {tcpstate::kClose, 1, "Fermée", "Closed"},
        {tcpstate::kListen, 2, "En écoute", "Listening"},
        {tcpstate::kSynSent, 3, "SYN SENT", "SYN SENT"},
        {tcpstate::kSynRecv, 4, "SYN RCVD", "SYN RCVD"},
        {tcpstate::kEstablished, 5, "Etablie", "Established"},
        {tcpstate::kFinWait1, 6, "Attente fin 1", "End wait 1"},
        {tcpstate::kFinWait2, 7, "Attente fin 2", "End wait 2"},
        {tcpstate::kCloseWait, 8, "Attente fermeture", "Close wait"},
        {tcpstate::kClosing, 9, "En cours de fermeture", "Closing"},
        {tcpstate::kLastAck, 10, "Dernier ACK", "Last ACK"},
        {tcpstate::kTimeWait, 11, "Time wait", "Time wait"},
        {tcpstate::kNewSynRecv, 0, "Inconnue", "Unknown"},
        {99, 0, "Inconnue", "Unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableStateOf(c.kernel), c.table) << c.kernel;
        EXPECT_EQ(tcpStateName(c.table, 0), c.french) << c.kernel;
        EXPECT_EQ(tcpStateName(c.table, 1), c.english) << c.kernel;
    }
    // Table state 12 has a name although no kernel state above maps to it; 13 lies past the end
    // and falls back to unknown.
    EXPECT_EQ(tcpStateName(12, 1), "Delete TCB");
    EXPECT_EQ(tcpStateName(13, 1), "Unknown");
}

// The addresses are dereferenced without a check, so they must be valid literals. The state is the
// kernel's number, not the table's.
TcpRow row(const char* local, std::uint16_t localPort, const char* remote, std::uint16_t remotePort, int state) {
    return TcpRow{*IpAddress::parse(local), localPort, *IpAddress::parse(remote), remotePort, state};
}

TEST(TcpConnectionsTest, RowsAreSortedNumericallyIPv4First) {
    std::vector<TcpRow> rows = {
        row("::1", 80, "::", 0, tcpstate::kListen),
        row("127.0.0.1", 9000, "127.0.0.1", 40000, tcpstate::kEstablished),
        row("10.0.0.2", 22, "0.0.0.0", 0, tcpstate::kListen),
        row("127.0.0.1", 800, "127.0.0.1", 50000, tcpstate::kEstablished),
        row("9.0.0.1", 22, "0.0.0.0", 0, tcpstate::kListen),
    };
    sortTcpTable(rows);
    // The columns are local address, local port, remote address, remote port and state name, all
    // as text. This is why the sort has to run on the rows before: as text, 10 would come before
    // 9.
    const std::vector<ConnectionRow> shown = connectionRows(rows, 1);
    std::vector<std::string> firsts;
    for (const auto& r : shown) {
        firsts.push_back(r.columns[0] + ":" + r.columns[1]);
    }
    // 9.x before 10.x (numbers, not text), port 800 before 9000.
    EXPECT_THAT(firsts, ElementsAre("9.0.0.1:22", "10.0.0.2:22", "127.0.0.1:800", "127.0.0.1:9000", "::1:80"));
    EXPECT_EQ(shown[0].columns[2], "0.0.0.0");
    EXPECT_EQ(shown[0].columns[3], "0");
    EXPECT_EQ(shown[0].columns[4], "Listening");
    EXPECT_EQ(shown[4].columns[2], "::");
}

TEST(TcpConnectionsTest, TheProcFallbackReadsBothFamilies) {
    // As the kernel writes it on a little-endian machine.
    const std::string v4 =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:0016 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1\n"
        "   1: 0100007F:1F90 0100007F:A3C2 01 00000000:00000000 00:00000000 00000000     0        0 2 1\n"
        "   x: garbage\n";
    // An IPv6 address is four such words, each reversed on its own: the last one, 01000000,
    // becomes 00000001 and gives ::1. This row ends soon after the state, so the parser must not
    // require the later columns.
    const std::string v6 =
        "  sl  local_address                         remote_address                        st\n"
        "   0: 00000000000000000000000001000000:0050 00000000000000000000000000000000:0000 0A 0\n";
    const auto rows4 = parseProcNetTcp(v4, IpAddress::Family::V4);
    ASSERT_EQ(rows4.size(), 2u);
    EXPECT_EQ(rows4[0], row("127.0.0.1", 22, "0.0.0.0", 0, tcpstate::kListen));
    EXPECT_EQ(rows4[1], row("127.0.0.1", 8080, "127.0.0.1", 41922, tcpstate::kEstablished));
    const auto rows6 = parseProcNetTcp(v6, IpAddress::Family::V6);
    ASSERT_EQ(rows6.size(), 1u);
    EXPECT_EQ(rows6[0], row("::1", 80, "::", 0, tcpstate::kListen));
}

TEST(TcpConnectionsTest, TheLookupAsksEachAddressOnceSkipsUnspecifiedOnesAndStops) {
    test::FakeNameResolver resolver;
    const IpAddress a = *IpAddress::parse("192.0.2.1");
    const IpAddress b = *IpAddress::parse("2001:db8::1");
    resolver.reverseNames[a] = "a.test";
    resolver.reverseNames[b] = "b.test";
    // Address a stands at indexes 0, 3 and 5, with an unspecified address of each family in
    // between. The callback must get the original indexes 0, 2, 3 and 5, since the caller uses
    // them to find the row, while the resolver is asked twice, once for a and once for b.
    const std::vector<IpAddress> remotes = {a, *IpAddress::parse("0.0.0.0"), b, a, *IpAddress::parse("::"), a};
    std::vector<std::pair<std::size_t, std::string>> named;
    lookUpRemoteNames(remotes, resolver,
                      [&](std::size_t i, const std::string& name) {
                          named.emplace_back(i, name);
                          return true;
                      },
                      {});
    EXPECT_THAT(named, ElementsAre(std::pair<std::size_t, std::string>{0, "a.test"},
                                   std::pair<std::size_t, std::string>{2, "b.test"},
                                   std::pair<std::size_t, std::string>{3, "a.test"},
                                   std::pair<std::size_t, std::string>{5, "a.test"}));
    EXPECT_EQ(resolver.reverseCalls(), 2);
    named.clear();
    lookUpRemoteNames(remotes, resolver,
                      [&](std::size_t i, const std::string& name) {
                          named.emplace_back(i, name);
                          // Returning false ends the lookup after the first name, although three
                          // more indexes would have had one.
                          return false;
                      },
                      {});
    EXPECT_EQ(named.size(), 1u);
}

}  // namespace
}  // namespace quibnet
