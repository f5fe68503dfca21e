#include "traffic/DayStats.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DayStatsRun.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"
#include "fakes/FakeClock.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using test::DayStatsRun;
using test::FakeClock;
using test::readDayFiles;
using test::readFile;
using test::TempDir;

constexpr const char* kSaved = "log:Statistics saved";

class DayStatsTest : public ::testing::Test {
protected:
    fs::path logFile(const char* name) const { return dir.path() / kDayLogFolderName / name; }
    std::string checksStamp() const { return keys::readText(dir.path() / kChecksFileName, keys::kCheckStatsUpdate); }
    ino_t inodeOf(const fs::path& file) const {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    TempDir dir;
    FakeClock clock;
};

TEST_F(DayStatsTest, StartAt1420WithoutFileSavesAt1459And1559EvenWithoutTraffic) {
    clock.setLocal(2024, 3, 5, 14, 20, 0);
    DayStatsRun run(clock, dir.path());
    run.start();
    EXPECT_TRUE(fs::is_directory(dir.path() / kDayLogFolderName));  // made at start-up
    EXPECT_EQ(run.totals, HourTotals{});
    run.runFor(39 * 60 - 1);  // 14:58:59: idle checkpoints write nothing
    EXPECT_FALSE(fs::exists(logFile("20240305.LOG")));
    run.runFor(1);  // 14:59:00
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=0\r\nU14=0\r\n");
    run.runFor(3600);  // 15:59:00
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=0\r\nU14=0\r\nD15=0\r\nU15=0\r\n");
    EXPECT_EQ(run.saves(), 2);
}

TEST_F(DayStatsTest, StopAt1440AndStartAt1450GoOnFromTheStoppedTotals) {
    clock.setLocal(2024, 3, 5, 14, 20, 0);
    {
        DayStatsRun first(clock, dir.path());
        first.recvKBPerSecond = 3;
        first.sentKBPerSecond = 1;
        first.start();
        first.runFor(20 * 60);  // 14:40:00
        first.stop();
        EXPECT_EQ(first.saves(), 1);
        EXPECT_EQ(first.totals, (HourTotals{3600, 1200}));  // the stop keeps them
    }
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=3600\r\nU14=1200\r\n");

    clock.advance(10 * 60 * 1000);  // 14:50:00
    DayStatsRun second(clock, dir.path());
    second.recvKBPerSecond = 3;
    second.sentKBPerSecond = 1;
    second.start();
    EXPECT_EQ(second.totals, (HourTotals{3600, 1200}));
    second.runFor(9 * 60);  // 14:59:00
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=5220\r\nU14=1740\r\n");
    EXPECT_EQ(second.totals, HourTotals{});
}

TEST_F(DayStatsTest, The2359SaveWritesTheEndingDayAndLaterTrafficGoesToTheNextDay) {
    clock.setLocal(2024, 12, 31, 23, 40, 0);
    DayStatsRun run(clock, dir.path());
    run.recvKBPerSecond = 2;
    run.sentKBPerSecond = 1;
    run.start();
    run.runFor(19 * 60);  // 23:59:00
    EXPECT_EQ(readFile(logFile("20241231.LOG")), "[LOG]\r\nD23=2280\r\nU23=1140\r\n");
    EXPECT_EQ(checksStamp(), "2024123123");
    run.runFor(5 * 60);  // 00:04:00: the checkpoint, five minutes after the save
    EXPECT_EQ(readFile(logFile("20250101.LOG")), "[LOG]\r\nD00=600\r\nU00=300\r\n");
    run.runFor(55 * 60);  // 00:59:00
    EXPECT_EQ(readFile(logFile("20250101.LOG")), "[LOG]\r\nD00=7200\r\nU00=3600\r\n");
    EXPECT_EQ(readFile(logFile("20241231.LOG")), "[LOG]\r\nD23=2280\r\nU23=1140\r\n");
    EXPECT_EQ(checksStamp(), "2025010100");
}

TEST_F(DayStatsTest, SavesAtMostOncePerClockHour) {
    clock.setLocal(2024, 3, 5, 14, 58, 30);
    DayStatsRun run(clock, dir.path());
    run.recvKBPerSecond = 1;
    run.start();
    run.runFor(120);  // ticks at 14:58:45, 14:59:00, :15, :30, :45, 15:00:00, ...
    EXPECT_EQ(run.saves(), 1);
    EXPECT_EQ(checksStamp(), "2024030514");
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D14", -1), 30);

    // A clock set back into the saved minute does not save that hour again.
    clock.setLocal(2024, 3, 5, 14, 59, 10);
    run.tick();
    EXPECT_EQ(run.saves(), 1);

    clock.setLocal(2024, 3, 5, 15, 0, 30);
    run.runFor(3 * 3600);
    EXPECT_EQ(run.saves(), 4);  // 15:59, 16:59, 17:59
}

TEST_F(DayStatsTest, CheckpointWritesTheRunningHourSilentlyEveryFiveMinutes) {
    clock.setLocal(2024, 3, 5, 14, 20, 0);
    DayStatsRun run(clock, dir.path());
    run.recvKBPerSecond = 2;
    run.sentKBPerSecond = 1;
    run.start();
    run.runFor(299);  // 14:24:59
    EXPECT_FALSE(fs::exists(logFile("20240305.LOG")));
    run.runFor(1);  // 14:25:00
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=600\r\nU14=300\r\n");
    EXPECT_EQ(run.totals, (HourTotals{600, 300}));  // the totals in memory are untouched
    EXPECT_EQ(run.saves(), 0);                      // and no event line
    run.runFor(300);                                // 14:30:00
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=1200\r\nU14=600\r\n");

    // Idle: the file holds these totals already and is not written again.
    run.recvKBPerSecond = 0;
    run.sentKBPerSecond = 0;
    const ino_t before = inodeOf(logFile("20240305.LOG"));
    run.runFor(600);  // 14:40:00
    EXPECT_EQ(inodeOf(logFile("20240305.LOG")), before);
    run.recvKBPerSecond = 1;
    run.runFor(300);  // 14:45:00
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=1500\r\nU14=600\r\n");
    EXPECT_EQ(run.saves(), 0);
}

TEST_F(DayStatsTest, StopAndStartInMinute59AfterTheSaveUseTheNextHour) {
    clock.setLocal(2024, 3, 5, 14, 50, 0);
    {
        DayStatsRun first(clock, dir.path());
        first.recvKBPerSecond = 1;
        first.sentKBPerSecond = 1;
        first.start();
        first.runFor(9 * 60);  // 14:59:00: the save
        first.runFor(20);      // 14:59:20
        first.stop();
        EXPECT_EQ(first.saves(), 2);
    }
    // The saved hour is intact; the 20 seconds after the save wait under 15.
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=540\r\nU14=540\r\nD15=20\r\nU15=20\r\n");

    clock.advance(20'000);  // 14:59:40
    DayStatsRun second(clock, dir.path());
    second.recvKBPerSecond = 1;
    second.start();
    EXPECT_EQ(second.totals, (HourTotals{20, 20}));  // the next hour's keys, not the full hour
    second.runFor(3570);                             // 15:59:10, its first tick of minute 59
    EXPECT_EQ(second.saves(), 1);
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=540\r\nU14=540\r\nD15=3590\r\nU15=20\r\n");
}

TEST_F(DayStatsTest, StopAndStartAt2359AfterTheSaveUseTheNextDaysFile) {
    clock.setLocal(2024, 2, 28, 23, 50, 0);  // a leap year: the next day is the 29th
    {
        DayStatsRun first(clock, dir.path());
        first.recvKBPerSecond = 4;
        first.start();
        first.runFor(9 * 60 + 30);  // 23:59:30
        first.stop();
    }
    EXPECT_EQ(readFile(logFile("20240228.LOG")), "[LOG]\r\nD23=2160\r\nU23=0\r\n");
    EXPECT_EQ(readFile(logFile("20240229.LOG")), "[LOG]\r\nD00=120\r\nU00=0\r\n");

    clock.advance(15'000);  // 23:59:45
    DayStatsRun second(clock, dir.path());
    second.start();
    EXPECT_EQ(second.totals, (HourTotals{120, 0}));
}

TEST_F(DayStatsTest, StartInMinute59BeforeTheSaveReadsThisHour) {
    clock.setLocal(2024, 3, 5, 14, 59, 30);
    fs::create_directory(dir.path() / kDayLogFolderName);
    profile::writeString(logFile("20240305.LOG"), kDayLogSection, "D14", "100");
    keys::write(dir.path() / kChecksFileName, keys::kCheckStatsUpdate, "2024030513");
    DayStatsRun run(clock, dir.path());
    run.recvKBPerSecond = 2;
    run.start();
    EXPECT_EQ(run.totals.recvKB, 100u);
    run.runFor(15);  // 14:59:45: this hour's save
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D14", -1), 130);
    EXPECT_EQ(checksStamp(), "2024030514");
}

TEST_F(DayStatsTest, StatsTickRunsItsStepsInOrder) {
    clock.setLocal(2024, 3, 5, 14, 58, 45);
    const fs::path checks = dir.path() / kChecksFileName;
    const fs::path file = logFile("20240305.LOG");
    // Each hook sees the files as its place in the order leaves them.
    std::vector<std::string> seen;
    DayStats stats(
        clock, appPathsFor(dir.path(), dir.path()),
        DayStats::Hooks{
            .startGetUsers =
                [&] {
                    seen.push_back("users stamp=" + keys::readText(checks, keys::kCheckStatsUpdate) +
                                   " D14=" + profile::readString(file, kDayLogSection, "D14", "-"));
                },
            .addLogLine =
                [&](std::string_view line) {
                    seen.push_back(std::string(line) + " D14=" + profile::readString(file, kDayLogSection, "D14", "-") +
                                   " U14=" + profile::readString(file, kDayLogSection, "U14", "-"));
                },
            .playSaveSound = [&] { seen.push_back("sound stamp=" + keys::readText(checks, keys::kCheckStatsUpdate)); },
            .startTimeSync = [&] { seen.push_back("sync"); },
        });
    HourTotals totals{77, 7};
    std::vector<std::time_t> times;
    const DayStats::LaterSteps later{
        .dailyUserCounter =
            [&](std::time_t now) {
                seen.push_back("daily totals=" + std::to_string(totals.recvKB));
                times.push_back(now);
            },
        .deadlines =
            [&](std::time_t now) {
                seen.push_back("deadlines");
                times.push_back(now);
            },
    };
    stats.OnStatsTimer(totals, later);  // 14:58:45: not minute 59
    EXPECT_EQ(seen, (std::vector<std::string>{"daily totals=77", "deadlines"}));
    seen.clear();
    clock.advance(15'000);  // 14:59:00
    stats.OnStatsTimer(totals, later);
    EXPECT_EQ(seen, (std::vector<std::string>{"users stamp= D14=-", "Statistics saved D14=77 U14=7",
                                              "sound stamp=2024030514", "sync", "daily totals=0", "deadlines"}));
    const std::time_t now = clock.nowSeconds();
    EXPECT_EQ(times, (std::vector<std::time_t>{now - 15, now - 15, now, now}));
}

TEST_F(DayStatsTest, SavedLineFollowsTheLanguage) {
    clock.setLocal(2024, 3, 5, 14, 20, 0);
    DayStatsRun run(clock, dir.path());
    run.stats.setLanguage(kLanguageFrench);
    run.stop();
    EXPECT_EQ(run.events, (std::vector<std::string>{"log:Statistiques sauvegardées"}));
}

TEST_F(DayStatsTest, AStopThatCannotWriteSaysSoAndLeavesTheFolderAlone) {
    clock.setLocal(2024, 3, 5, 14, 20, 0);
    test::writeFile(dir.path() / kDayLogFolderName, "not a folder");
    DayStatsRun run(clock, dir.path());
    run.start();
    EXPECT_EQ(run.totals, HourTotals{});
    run.totals = HourTotals{5, 5};
    run.stop();
    EXPECT_EQ(run.events,
              (std::vector<std::string>{"log:Statistics not saved in " + logFile("20240305.LOG").string()}));
    EXPECT_EQ(readFile(dir.path() / kDayLogFolderName), "not a folder");
}

// The hour's totals leave memory only once they are in their file: a failed hourly save keeps
// them aside (the new hour still starts from 0) and every tick writes them again until it works.
TEST_F(DayStatsTest, AFailedHourlySaveIsKeptAndWrittenOnceTheFileCanBe) {
    clock.setLocal(2024, 3, 5, 14, 58, 0);
    test::writeFile(dir.path() / kDayLogFolderName, "not a folder");
    DayStatsRun run(clock, dir.path());
    run.recvKBPerSecond = 2;
    run.sentKBPerSecond = 1;
    run.start();
    run.runFor(60);  // 14:59:00: the save fails
    const std::string notSaved = "log:Statistics not saved in " + logFile("20240305.LOG").string();
    EXPECT_EQ(run.events, (std::vector<std::string>{"daily", "deadlines", "daily", "deadlines", "daily", "deadlines",
                                                    "users", notSaved, "sync", "daily", "deadlines"}));
    EXPECT_EQ(run.totals, HourTotals{});
    EXPECT_EQ(run.stats.unsavedHours(), 1u);
    EXPECT_EQ(checksStamp(), "2024030514");

    run.runFor(15);  // still refused: nothing more is said, the hour stays kept
    EXPECT_EQ(run.stats.unsavedHours(), 1u);
    EXPECT_EQ(run.saves(), 1);

    fs::remove(dir.path() / kDayLogFolderName);
    run.events.clear();
    run.runFor(15);  // 14:59:30
    EXPECT_EQ(run.events, (std::vector<std::string>{"log:Statistics saved", "daily", "deadlines"}));
    EXPECT_EQ(run.stats.unsavedHours(), 0u);
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=120\r\nU14=60\r\n");
    run.runFor(3600 - 30);  // 15:59:00: the next hour from 0, its own save
    EXPECT_EQ(readFile(logFile("20240305.LOG")), "[LOG]\r\nD14=120\r\nU14=60\r\nD15=7200\r\nU15=3600\r\n");
}

// A stamp that CHECKS.INI cannot take must not let the other ticks of minute 59 save the
// emptied totals over the saved hour.
TEST_F(DayStatsTest, AnUnwritableStampStillSavesTheHourOnce) {
    clock.setLocal(2024, 3, 5, 14, 58, 0);
    fs::create_directory(dir.path() / kChecksFileName);  // a folder: neither read nor written
    DayStatsRun run(clock, dir.path());
    run.recvKBPerSecond = 1;
    run.start();
    run.runFor(120);  // 15:00:00, four ticks in minute 59
    EXPECT_EQ(run.saves(), 1);
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D14", -1), 60);
    run.stop();  // 15:00: the seconds after the save, under hour 15
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D14", -1), 60);
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D15", -1), 60);
}

// The kilobytes received that the daily files hold, over every day and hour.
std::uint64_t downloadInFiles(const fs::path& appDir) {
    std::uint64_t sum = 0;
    for (const auto& [file, keys] : readDayFiles(appDir).values) {
        for (const auto& [key, value] : keys) {
            if (key.front() == 'D') {
                sum += std::stoull(value);
            }
        }
    }
    return sum;
}

// A laptop that sleeps from 14:52:30 to 15:12:30: minute 59 is never seen. The 14:50
// checkpoint had put 9000 in D14; the totals of the hour go there once, and hour 15 starts
// from nothing, so no kilobyte is written under both hours.
TEST_F(DayStatsTest, ASuspendAcrossMinute59WritesEachKilobyteUnderOneHour) {
    clock.setLocal(2024, 3, 5, 14, 20, 0);
    DayStatsRun run(clock, dir.path());
    run.recvKBPerSecond = 5;
    run.start();
    run.runFor(32 * 60 + 30);  // 14:52:30, the 14:50 checkpoint wrote D14
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D14", -1), 9000);
    clock.advance(20 * 60 * 1000);  // asleep until 15:12:30
    run.recvKBPerSecond = 1;
    run.events.clear();
    run.runFor(15);  // 15:12:45: the first tick after the wake-up
    EXPECT_EQ(run.events.front(), kSaved);
    // The hour's totals, with the 15 seconds of hour 15 that came before the tick.
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D14", -1), 9765);
    EXPECT_EQ(run.totals, HourTotals{});
    run.runFor(46 * 60 + 15);  // 15:59:00, the save of hour 15
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D14", -1), 9765);
    EXPECT_EQ(profile::readInt(logFile("20240305.LOG"), kDayLogSection, "D15", -1), 2775);
    EXPECT_EQ(downloadInFiles(dir.path()), 9750u + 15 + 2775);
}

// Paris on 2024-10-27: at 03:00 summer time the clock goes back to 02:00. The 02:59 save of
// the first 02 hour must not be overwritten by the second one's checkpoints: the repeated
// hour adds to it.
TEST_F(DayStatsTest, TheHourRepeatedByTheFallBackAddsToTheSavedOne) {
    clock.setUtcOffsetMinutes(120);
    clock.setUtcOffsetChange(test::epochSecondsOf(2024, 10, 27, 1, 0, 0), 60);
    clock.setLocal(2024, 10, 27, 2, 40, 0);
    DayStatsRun run(clock, dir.path());
    run.recvKBPerSecond = 1;
    run.start();
    const fs::path file = logFile("20241027.LOG");
    run.runFor(19 * 60);  // 02:59:00 summer time: the save
    EXPECT_EQ(profile::readInt(file, kDayLogSection, "D02", -1), 1140);
    run.runFor(60);  // 03:00 summer time is 02:00 winter time
    ASSERT_EQ(clock.localNow().hour, 2);
    run.runFor(5 * 60);  // 02:05: the checkpoint
    EXPECT_EQ(profile::readInt(file, kDayLogSection, "D02", -1), 1140 + 300);
    int lowest = INT32_MAX;
    for (int tick = 0; tick < 4 * 60 * 2; ++tick) {  // to 04:05 winter time, a tick at a time
        run.runFor(15);
        lowest = std::min(lowest, profile::readInt(file, kDayLogSection, "D02", -1));
    }
    EXPECT_GE(lowest, 1440) << "a checkpoint wrote the saved hour with less than it held";
    EXPECT_EQ(profile::readInt(file, kDayLogSection, "D02", -1), 1140 + 3540);
    // The minute after the first save, then the whole of hour 03.
    EXPECT_EQ(profile::readInt(file, kDayLogSection, "D03", -1), 60 + 3600);
    run.stop();
    EXPECT_EQ(downloadInFiles(dir.path()), static_cast<std::uint64_t>(run.elapsed));
}

// A time synchronisation may set the clock by hours either way. Whatever the step, every
// kilobyte counted is in the files exactly once after the stop, and each hour that counted
// traffic has its keys.
TEST_F(DayStatsTest, WallClockStepsByHoursNeitherCountTwiceNorLose) {
    struct Case {
        const char* name;
        int startHour, startMinute;
        int secondsBefore;  // run before the step
        int stepHour, stepMinute, stepSecond;
        int secondsAfter;
        std::vector<const char*> hoursWithTraffic;
    };
    const Case cases[] = {
        {"forward 3 h, no minute 59 seen", 14, 30, 600, 17, 40, 0, 1800, {"D14", "D17"}},
        {"forward into another minute 59", 14, 30, 600, 16, 59, 10, 1800, {"D14", "D17"}},
        {"back 3 h over three saved hours", 14, 30, 3 * 3600, 14, 30, 0, 3600, {"D14", "D15", "D16", "D17"}},
        {"back 1 h after the save", 14, 50, 1200, 14, 10, 0, 3600, {"D14", "D15"}},
        {"back into the saved minute 59", 15, 30, 900, 14, 59, 20, 900, {"D15"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / kDayLogFolderName);
        fs::remove(dir.path() / kChecksFileName);
        clock.setLocal(2024, 3, 5, c.startHour, c.startMinute, 0);
        DayStatsRun run(clock, dir.path());
        run.recvKBPerSecond = 1;
        run.start();
        run.runFor(c.secondsBefore);
        clock.setLocal(2024, 3, 5, c.stepHour, c.stepMinute, c.stepSecond);
        run.runFor(c.secondsAfter);
        run.stop();
        EXPECT_EQ(downloadInFiles(dir.path()), static_cast<std::uint64_t>(run.elapsed));
        const auto values = readDayFiles(dir.path()).values["20240305.LOG"];
        for (const char* key : c.hoursWithTraffic) {
            ASSERT_TRUE(values.count(key)) << key;
            EXPECT_GT(std::stoul(values.at(key)), 0u) << key;
        }
    }
}

TEST_F(DayStatsTest, DayLogPathIsTheLocalDate) {
    DayStats stats(clock, appPathsFor(dir.path(), dir.path()), {});
    const std::time_t t = test::epochSecondsOf(2024, 3, 5, 2, 0, 0);  // 02:00 UTC
    EXPECT_EQ(stats.GetDayLogPath(t), dir.path() / "LOGFILES" / "20240305.LOG");
    EXPECT_TRUE(fs::is_directory(dir.path() / "LOGFILES"));
    clock.setUtcOffsetMinutes(-300);  // 21:00 the day before
    EXPECT_EQ(stats.GetDayLogPath(t), dir.path() / "LOGFILES" / "20240304.LOG");
}

TEST_F(DayStatsTest, LoadReadsLeadingDigitsAndTheWhole32Bits) {
    clock.setLocal(2024, 3, 5, 14, 20, 0);
    fs::create_directory(dir.path() / kDayLogFolderName);
    test::writeFile(logFile("20240305.LOG"), "[LOG]\r\nD14=12abc\r\nU14=x\r\nD15=4294967295\r\nU15=007\r\n");
    DayStatsRun run(clock, dir.path());
    run.start();
    EXPECT_EQ(run.totals, (HourTotals{12, 0}));
    clock.setLocal(2024, 3, 5, 15, 20, 0);
    run.start();
    EXPECT_EQ(run.totals, (HourTotals{4'294'967'295u, 7}));
}

struct SlotCase {
    HourSlot from;
    HourSlot next;
};

const SlotCase kSlotCases[] = {
    {{2024, 3, 5, 14}, {2024, 3, 5, 15}}, {{2024, 3, 5, 23}, {2024, 3, 6, 0}},   {{2024, 2, 28, 23}, {2024, 2, 29, 0}},
    {{2023, 2, 28, 23}, {2023, 3, 1, 0}}, {{2000, 2, 29, 23}, {2000, 3, 1, 0}},  {{1900, 2, 28, 23}, {1900, 3, 1, 0}},
    {{2024, 4, 30, 23}, {2024, 5, 1, 0}}, {{2024, 12, 31, 23}, {2025, 1, 1, 0}},
};

TEST(HourSlots, NextSlotFollowsTheCalendar) {
    for (const SlotCase& c : kSlotCases) {
        EXPECT_EQ(nextSlot(c.from), c.next)
            << c.from.year << "-" << c.from.month << "-" << c.from.day << " " << c.from.hour;
    }
}

TEST(HourSlots, StampAndKeysAreZeroPadded) {
    CalendarTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 7;
    EXPECT_EQ(saveStampOf(t), "2024030507");
    EXPECT_EQ(downloadKeyOf(7), "D07");
    EXPECT_EQ(uploadKeyOf(23), "U23");
}

}  // namespace
}  // namespace quibnet
