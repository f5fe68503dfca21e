// Pictures for a person to look at, written by scripts/screenshot.sh beside its screenshots of the
// running program: the main window's gauges at a few rates in the built-in and a configured colour
// scheme, the traffic curve window over a minute of varying traffic, the nine pages of the
// configuration sheet and the wizard's first page in both languages, and the about box with none
// of its addresses configured. The windows are drawn from fixed figures on a fixed clock, so each
// run draws the same pictures.
//
//   window_shots OUTDIR
//
// Exit status 0 when every picture was written, 1 when one was not, 2 on a wrong command line.

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <QWizard>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "app/Controls.h"
#include "app/ui/MainWindowPainter.h"
#include "app/ui/Pictures.h"
#include "app/ui/ToolkitTranslation.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "config/DialEntryLister.h"
#include "config/ui/CfgRas.h"
#include "config/ui/MyPropertySheet.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialer.h"
#include "fakes/FakeMonitorMessages.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/TestSupport.h"
#include "notify/AboutBox.h"
#include "notify/ui/AboutDlg.h"
#include "platform/Paths.h"
#include "platform/qt/QtMainThread.h"
#include "traffic/TrafficGeometry.h"
#include "traffic/ui/TrafficWnd.h"
#include "ui/SkinnedWindow.h"

namespace quibnet {
namespace {

constexpr int kFrench = 0;
constexpr int kEnglish = 1;
constexpr std::uint32_t kDown = 65536;
constexpr std::uint32_t kUp = 16384;

bool saved(bool ok, const std::filesystem::path& file) {
    if (ok) {
        std::printf("window_shots: %s\n", file.c_str());
    } else {
        std::fprintf(stderr, "window_shots: could not write %s\n", file.c_str());
    }
    return ok;
}

QString pathText(const std::filesystem::path& file) {
    return QString::fromStdString(file.string());
}

// The skinned main window at a few rates, in two colour schemes, with and without gradients.
bool gaugeShots(const std::filesystem::path& out) {
    struct Shot {
        const char* name;
        std::uint32_t recv, sent;
        bool builtIn;
        bool gradients;
    } shots[] = {
        {"main-builtin-idle.png", 0, 0, true, true},
        {"main-builtin-half.png", kDown / 2, kUp / 4, true, true},
        {"main-builtin-full.png", kDown, kUp, true, true},
        {"main-builtin-above.png", kDown * 2, kUp * 3, true, true},
        {"main-configured-half.png", kDown / 2, kUp * 3 / 4, false, true},
        {"main-configured-solid.png", kDown * 3 / 4, kUp / 3, false, false},
    };
    bool all = true;
    for (const Shot& shot : shots) {
        test::TempDir dir;
        test::SkinnedWindow window;
        window.address = QStringLiteral("203.0.113.45");
        window.connected = shot.recv != 0;
        window.reading = {shot.recv, shot.sent, kDown, kUp};
        if (!shot.gradients) {
            keys::writeNumber(dir / "QUIBNET.INI", keys::kColorsUseMsImg32, 0);
            window.painter.setSettingsFile(dir / "QUIBNET.INI");
        }
        // The configured scheme: light grey buttons with navy text, a cream list, black zones
        // with green figures (0x00BBGGRR values as the look page stores them).
        window.setStyleSheet(skinStyleSheet(shot.builtIn ? geometry::SkinColours{}
                                                         : geometry::skinColours(0x00D0D0D0, 0x00800000, 0x00E0F8FF,
                                                                                 0x00202020, 0x00000000, 0x0000FF00)));
        window.list->addItem(QStringLiteral("17/05/2024 @ 14:20:01 : Perfs timer ON"));
        window.list->addItem(QStringLiteral("17/05/2024 @ 14:20:01 : Stats timer ON"));
        window.list->addItem(QStringLiteral("17/05/2024 @ 14:20:02 : RAS successfully connected"));
        window.zones.at(ids::kZoneDownload)
            ->setText(
                QStringLiteral("%1 bytes received/s (max = 65536 bytes/s) (812 kilobytes received)").arg(shot.recv));
        window.zones.at(ids::kZoneUpload)
            ->setText(QStringLiteral("%1 bytes sent/s (max = 16384 bytes/s) (96 kilobytes sent)").arg(shot.sent));
        window.zones.at(ids::kZoneSystem)->setText(QStringLiteral("The system's been running for 0 d 3 h 12 m 5 s"));
        window.zones.at(ids::kZoneConnection)->setText(QStringLiteral("Connection has been up for 0 d 0 h 4 m 51 s"));
        QImage img(window.size(), QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        window.render(&img, window.mask().boundingRect().topLeft(), window.mask());
        const std::filesystem::path file = out / shot.name;
        all = saved(img.save(pathText(file)), file) && all;
    }
    return all;
}

// The curve window over a minute of varying traffic, in both languages, at two sizes, and with a
// capacity of 0 (drawn as one byte a second).
bool curveShots(const std::filesystem::path& out) {
    using Rings = std::array<std::uint32_t, geometry::kCurveSeconds>;
    test::FakeClock clock;
    clock.setLocal(2024, 5, 17, 14, 20, 42);
    Rings recv{}, sent{};
    for (int s = 0; s < geometry::kCurveSeconds; ++s) {
        // A download that swells past the capacity and falls to nothing, a small steady upload.
        const double phase = (s - 43 + 60) % 60 / 60.0;
        const double swell = kDown * (0.55 + 0.6 * std::sin(phase * 2 * M_PI * 1.5));
        recv[static_cast<std::size_t>(s)] = swell > 0 ? static_cast<std::uint32_t>(swell) : 0;
        sent[static_cast<std::size_t>(s)] = static_cast<std::uint32_t>(4000 + 3000 * std::cos(phase * 2 * M_PI * 4));
    }
    struct Shot {
        const char* name;
        int language, width, height;
        std::uint32_t capacity;
    } shots[] = {
        {"curve-en-400x100.png", kEnglish, 400, 100, kDown},
        {"curve-fr-400x100.png", kFrench, 400, 100, kDown},
        {"curve-en-640x160.png", kEnglish, 640, 160, kDown},
        {"curve-en-capacity0.png", kEnglish, 400, 100, 0},
    };
    bool all = true;
    for (const Shot& shot : shots) {
        CTrafficWnd wnd(clock);
        wnd.setLanguage(shot.language);
        wnd.setCapacities(shot.capacity, kUp);
        wnd.resize(shot.width, shot.height);
        wnd.updateRings(recv, sent, recv[42], sent[42]);
        const QPixmap pixmap = wnd.grab();
        const std::filesystem::path file = out / shot.name;
        if (saved(pixmap.save(pathText(file)), file)) {
            std::printf("window_shots: %s is titled \"%s\"\n", shot.name, wnd.windowTitle().toStdString().c_str());
        } else {
            all = false;
        }
    }
    return all;
}

// The configuration sheet's nine pages in both languages, filled as a user's would be (the
// passwords stored, so their fields show masked and empty), and the wizard's first page; the RAS
// page also with a dial-up entry chosen, its router/LAN controls off.
bool sheetShots(const std::filesystem::path& out) {
    bool all = true;
    for (const int language : {kFrench, kEnglish}) {
        const char* tag = language == kFrench ? "fr" : "en";
        test::TempDir dir;
        const std::filesystem::path ini = dir / kSettingsFileName;
        auto key = std::make_shared<SecretKey>();
        key->bytes.fill(5);
        const SecretSettings secrets(ini, key);
        keys::writeNumber(ini, keys::kMiscLanguage, language);
        keys::write(ini, keys::kRasLogin, "jdoe");
        keys::write(ini, keys::kNetworkMyIpUrl, "http://192.0.2.1/myip.php");
        keys::write(ini, keys::kNetworkNicIndex, "2");
        keys::write(ini, keys::kConfigFtp, "ftp.example.org");
        keys::write(ini, keys::kConfigUser, "jdoe");
        keys::write(ini, keys::kEmailServer, "mail.example.org:587");
        keys::write(ini, keys::kEmailSecurity, "1");
        keys::write(ini, keys::kEmailUser, "jdoe");
        keys::write(ini, keys::kEmailFromName, "Quibnet at home");
        keys::write(ini, keys::kEmailFromAddress, "quibnet@example.org");
        keys::write(ini, keys::kEmailToAddress, "me@example.org, you@example.org");
        keys::write(ini, keys::kSoundsConnect, "/usr/share/sounds/quibnet/up.wav");
        keys::write(ini, keys::kDnsUser, "jdoe");
        keys::write(ini, keys::kDnsHost, "home.example.org");
        keys::write(ini, keys::kNoIpUser, "jdoe");
        keys::write(ini, keys::kNoIpHost, "home.example.net");
        keys::write(ini, keys::kColorsButtonsBackground, "13684944");
        // A program the page accepts: an executable file.
        const std::filesystem::path program = dir / "on-link-up";
        test::writeFile(program, "#!/bin/sh\n");
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        keys::write(ini, keys::kMiscLaunchConn, program.string());
        keys::write(ini, keys::kMiscActionTime, "90");
        keys::write(ini, keys::kMiscAction, "2");
        keys::write(ini, keys::kMiscAtomicTime, "1");  // a toggle pressed, the other not
        for (const keys::Key& password : keys::kProtectedKeys) {
            secrets.WriteSecretSetting(password.section, password.name, "not-shown");
        }
        test::FakeSystemInfo system;
        system.adapterList = {AdapterInfo{"lo", 1, std::nullopt, 65536u, "lo"},
                              AdapterInfo{"enp3s0 (r8169)", 2, 1'000'000'000ULL, 1500u, "enp3s0"},
                              AdapterInfo{"wlp2s0 (iwlwifi)", 3, std::nullopt, 1500u, "wlp2s0"}};
        test::FakeDialer dialer;
        dialer.setEntries({"Orange ADSL", "Free PPPoE"});
        test::FakeClock clock;
        test::FakeMonitorMessages messages(clock);
        QtMainThread mainThread;
        config::DialEntryLister lister(&dialer, mainThread);
        ToolkitTranslation toolkit;
        (void)toolkit.apply(language);

        config::ConfigSheetSetup setup;
        setup.settingsIni = ini;
        setup.language = language;
        setup.secrets = &secrets;
        setup.messages = &messages;
        setup.system = &system;
        setup.dialer = &dialer;
        setup.mainThread = &mainThread;
        setup.executable = "/usr/bin/quibnet";
        setup.autostartFile = dir / "autostart" / "quibnet.desktop";
        setup.entryLister = &lister;

        const auto waitForEntries = [](CMyPropertySheet& sheet) {
            auto& ras = static_cast<CCfgRas&>(sheet.page(config::PageId::Ras));
            for (int i = 0; i < 400 && !ras.entriesListed(); ++i) {
                QTest::qWait(5);
            }
        };
        {
            CMyPropertySheet sheet(setup);
            sheet.window().show();
            waitForEntries(sheet);
            QTest::qWait(50);
            for (const config::PageTable& table : config::pageTables()) {
                sheet.tabs()->setCurrentIndex(static_cast<int>(table.id));
                QTest::qWait(30);
                const std::filesystem::path file =
                    out / ("config-" + std::string(tag) + "-" + std::to_string(static_cast<int>(table.id) + 1) + "-" +
                           std::string(table.tabCaption) + ".png");
                all = saved(sheet.window().grab().save(pathText(file)), file) && all;
            }
            sheet.tabs()->setCurrentIndex(0);
            QTest::qWait(30);
            static_cast<QComboBox*>(sheet.page(config::PageId::Ras).control(1044))->setCurrentIndex(1);
            QTest::qWait(30);
            const std::filesystem::path file = out / ("config-" + std::string(tag) + "-1-RAS-dialup.png");
            all = saved(sheet.window().grab().save(pathText(file)), file) && all;
        }
        setup.wizard = true;
        CMyPropertySheet wizard(setup);
        wizard.window().show();
        waitForEntries(wizard);
        QTest::qWait(50);
        const std::filesystem::path file = out / ("wizard-" + std::string(tag) + "-first-page.png");
        all = saved(wizard.window().grab().save(pathText(file)), file) && all;
    }
    return all;
}

// The about box of a program whose web site and mail addresses are not set: the five link buttons
// disabled, "Check updates" and OK enabled, in both languages.
bool aboutShots(const std::filesystem::path& out) {
    bool all = true;
    for (const auto& [language, name] :
         {std::pair{kFrench, "about-unconfigured-fr.png"}, std::pair{kEnglish, "about-unconfigured-en.png"}}) {
        CAboutDlg dlg(aboutBoxFor(WebServiceSettings{}, language), Pictures::pixmap(ids::kIconProgram, QSize(32, 32)),
                      {});
        dlg.adjustSize();
        const std::filesystem::path file = out / name;
        all = saved(dlg.grab().save(pathText(file)), file) && all;
    }
    return all;
}

}  // namespace
}  // namespace quibnet

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_shots OUTDIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    const std::filesystem::path out = argv[1];
    std::error_code error;
    std::filesystem::create_directories(out, error);
    if (error) {
        std::fprintf(stderr, "window_shots: cannot make %s: %s\n", out.c_str(), error.message().c_str());
        return 1;
    }
    const bool gauges = quibnet::gaugeShots(out);
    const bool curves = quibnet::curveShots(out);
    const bool sheets = quibnet::sheetShots(out);
    const bool about = quibnet::aboutShots(out);
    return gauges && curves && sheets && about ? 0 : 1;
}
