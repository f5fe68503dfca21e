// The main window's EZSearch and EZTrack buttons on the real engine: each runs its window
// modally over the app folder's file, in the loaded language, and the main window goes on once
// it is closed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

#include "app/Controls.h"
#include "app/Monitor.h"
#include "app/ui/MonitorDlg.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeHttp.h"
#include "fakes/FakeLauncher.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/FakeTimerHost.h"
#include "fakes/TestSupport.h"
#include "platform/qt/QtMainThread.h"
#include "ui/ModalAnswers.h"
#include "web/ui/EZSearchDlg.h"
#include "web/ui/EZTrackDlg.h"

namespace quibnet {
namespace {

TEST(MonitorDlgWeb, TheButtonsRunTheWindowsModallyOverTheAppFolder) {
    test::TempDir dir;
    // LANGUAGE=0 gives the French texts, which the check on the search button below relies on; the
    // zeros for updates, users and splash turn those start-up steps off.
    test::writeFile(dir / kSettingsFileName,
                    "[MISCELLANEOUS]\r\nLANGUAGE=0\r\nCHECKUPDATES=0\r\nCHECKUSERS=0\r\nSPLASHWINDOW=0\r\n"
                    "[RAS]\r\nCHECKRAS=60\r\n");
    test::FakeClock clock;
    QtMainThread mainThread;  // the page checks report to the window's own thread
    test::FakeTimerHost timers{clock};
    test::FakeSystemInfo system;
    test::FakeLauncher launcher;
    test::FakeHttp http;
    http.setDefault(test::FakeHttp::failure("URL using bad/illegal format or missing URL", 3));
    auto dlg = std::make_unique<CMonitorDlg>();
    MonitorDeps deps{clock,  mainThread, timers, dlg->view(), system, launcher, appPathsFor(dir.path(), dir.path()),
                     nullptr};
    deps.loadSupportLibrary = [](const std::filesystem::path&) { return SupportLibrary(); };
    deps.http = &http;
    auto monitor = std::make_unique<CMonitor>(std::move(deps));
    // The window and the engine need each other: the engine is built on dlg->view(), so the window
    // can be given the engine only afterwards, and before InitMainWindow puts both to work.
    dlg->attach(*monitor);
    monitor->InitMainWindow();
    dlg->showAtStart();

    QString searchCaption;
    int engines = 0;
    // The handler is set before the click because click() returns only once the modal window has
    // closed. It must therefore close the window itself with reject(), and it copies out what the
    // checks after the click need.
    test::onNextModal([&](QWidget* modal) {
        auto* search = qobject_cast<CEZSearchDlg*>(modal);
        ASSERT_NE(search, nullptr);
        searchCaption = search->windowTitle();
        engines = search->engines().count();
        EXPECT_EQ(search->button(CEZSearchDlg::kSearchId)->text(), "Lancer la recherche");
        search->reject();
    });
    // A click on a disabled QPushButton does nothing, so this stops the test before the handler
    // above is left waiting for a window.
    ASSERT_TRUE(dlg->button(ids::kButtonEzSearch)->isEnabled());
    dlg->button(ids::kButtonEzSearch)->click();
    EXPECT_EQ(searchCaption, "Quibnet - EZSearch");
    EXPECT_EQ(engines, 6) << "the four starter engines, the file's own section and all the engines";
    // The test wrote only the settings file into this folder, so the program made this one itself.
    EXPECT_TRUE(std::filesystem::exists(dir / "QUIBSRCH.TXT"));

    QString checkText;
    test::onNextModal([&](QWidget* modal) {
        auto* track = qobject_cast<CEZTrackDlg*>(modal);
        ASSERT_NE(track, nullptr);
        track->CheckAllPages();
        checkText = track->button(CEZTrackDlg::kCheckId)->text();
        track->reject();
    });
    dlg->button(ids::kButtonEzTrack)->click();
    EXPECT_EQ(checkText, "EZTrack (1)") << "the file's own section, made at the first reading";
    EXPECT_TRUE(dlg->isVisible());

    // The engine goes before the window, since it was built on the window's view.
    monitor.reset();  // ends the check still running, if any
    dlg.reset();
}

}  // namespace
}  // namespace quibnet
