// Pictures of the four network tool windows with real content, for a person to look at, written
// by scripts/screenshot.sh: the connections window over the sockets this program opens on
// loopback (names looked up), the ping and traceroute windows against TARGET, the whois window
// with the answer of the server that SETTINGS names (MISCELLANEOUS/WHOISSERVER), in French and in
// English. The script runs it inside a network namespace of its own.
//
//   tool_shots OUTDIR SETTINGS_INI TARGET WHOIS_QUERY
//
// Exit status 0 when every picture was written, 1 when one was not, 2 on a wrong command line.

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/NetToolsLinux.h"
#include "platform/linux/SocketAddress.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/UniqueFd.h"
#include "platform/qt/QtMainThread.h"
#include "tools/ToolServices.h"
#include "tools/ui/NetstatDlg.h"
#include "tools/ui/PingDlg.h"
#include "tools/ui/TraceDlg.h"
#include "tools/ui/WhoisDlg.h"

namespace quibnet {
namespace {

constexpr const char* kLanguageNames[] = {"fr", "en"};

bool save(QWidget& window, const std::filesystem::path& file) {
    QApplication::processEvents();
    const bool ok = window.grab().save(QString::fromStdString(file.string()));
    std::fprintf(ok ? stdout : stderr, "tool_shots: %s %s\n", ok ? "wrote" : "could not write", file.c_str());
    return ok;
}

// Listening and connected sockets on loopback, both families, for the connections window.
std::vector<UniqueFd> someConnections() {
    std::vector<UniqueFd> fds;
    for (const int family : {AF_INET, AF_INET6}) {
        for (const std::uint16_t port : {8080, 5432}) {
            const IpAddress loopback = family == AF_INET ? IpAddress::v4(127, 0, 0, 1) : *IpAddress::parse("::1");
            sockaddr_storage storage{};
            const socklen_t length = toSocketAddress(loopback, port, storage);
            UniqueFd listener(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
                ::listen(listener.get(), 8) != 0) {
                continue;
            }
            for (int i = 0; i < 2; ++i) {
                UniqueFd client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
                if (::connect(client.get(), reinterpret_cast<sockaddr*>(&storage), length) == 0) {
                    fds.emplace_back(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                    fds.push_back(std::move(client));
                }
            }
            fds.push_back(std::move(listener));
        }
    }
    return fds;
}

int run(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tool_shots OUTDIR SETTINGS_INI TARGET WHOIS_QUERY\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::filesystem::path out = argv[1];
    const std::string target = argv[3];
    const std::string query = argv[4];
    QtMainThread mainThread;
    SystemClock clock;
    NetToolsLinux net;
    const ToolServices services{mainThread, clock, net.resolver, net.icmp, net.tcpTable, argv[2]};
    const std::vector<UniqueFd> sockets = someConnections();
    bool ok = true;

    // The traces of both languages at once: the silent router costs its 30 s only once.
    std::vector<std::unique_ptr<CTraceDlg>> traces;
    std::vector<std::unique_ptr<QSignalSpy>> traceEnds;
    for (const int language : {0, 1}) {
        auto trace = std::make_unique<CTraceDlg>(services, language);
        trace->resize(560, 220);
        trace->hostEdit().setText(QString::fromStdString(target));
        trace->show();
        traceEnds.push_back(std::make_unique<QSignalSpy>(trace.get(), &LineToolDlg::runEnded));
        trace->start();
        traces.push_back(std::move(trace));
    }

    for (const int language : {0, 1}) {
        const std::string suffix = kLanguageNames[language];
        CNetstatDlg netstat(services);
        netstat.setLanguage(language);
        netstat.resize(640, 330);
        netstat.lookupButton().setChecked(true);
        netstat.show();
        QSignalSpy looked(&netstat, &CNetstatDlg::lookupFinished);
        netstat.refresh();
        looked.wait(10000);
        ok = save(netstat, out / ("netstat-" + suffix + ".png")) && ok;

        CPingDlg ping(services, language);
        ping.resize(520, 240);
        ping.hostEdit().setText(QString::fromStdString(target));
        ping.attemptsEdit().setText(QStringLiteral("4"));
        ping.show();
        QSignalSpy pinged(&ping, &LineToolDlg::runEnded);
        ping.start();
        pinged.wait(30000);
        ok = save(ping, out / ("ping-" + suffix + ".png")) && ok;

        CWhoisDlg whois(services, query, language);
        whois.resize(600, 420);
        whois.show();
        QSignalSpy answered(&whois, &CWhoisDlg::queryFinished);
        if (!whois.queryDone()) {
            answered.wait(20000);
        }
        ok = save(whois, out / ("whois-" + suffix + ".png")) && ok;
    }
    for (std::size_t i = 0; i < traces.size(); ++i) {
        if (traceEnds[i]->isEmpty()) {
            traceEnds[i]->wait(60000);
        }
        ok = save(*traces[i], out / ("traceroute-" + std::string(kLanguageNames[i]) + ".png")) && ok;
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace quibnet

int main(int argc, char** argv) {
    return quibnet::run(argc, argv);
}
