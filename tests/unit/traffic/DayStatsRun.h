#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakes/FakeClock.h"
#include "platform/Paths.h"
#include "traffic/DayStats.h"

namespace quibnet::test {

// One run of the program as the daily files see it: the sampler adds its kilobytes every
// second and timer 3000 ticks every 15 seconds from the start. Everything the hooks and the
// later steps are asked is recorded in order.
struct DayStatsRun {
    DayStatsRun(FakeClock& clock, const std::filesystem::path& appDir)
        : clock(clock),
          stats(clock, appPathsFor(appDir, appDir),
                DayStats::Hooks{
                    .startGetUsers = [this] { events.push_back("users"); },
                    .addLogLine = [this](std::string_view line) { events.push_back("log:" + std::string(line)); },
                    .playSaveSound = [this] { events.push_back("sound"); },
                    .startTimeSync = [this] { events.push_back("sync"); },
                }) {}

    void start() { stats.LoadHourStats(totals); }
    void stop() { stats.SaveHourStats(totals); }

    // Second by second: the clock moves, the second's traffic is added, and every 15th second
    // of the run the stats tick comes.
    void runFor(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.advance(1000);
            totals.recvKB += recvKBPerSecond;
            totals.sentKB += sentKBPerSecond;
            if (++elapsed % 15 == 0) {
                tick();
            }
        }
    }
    void tick() {
        stats.OnStatsTimer(totals, DayStats::LaterSteps{
                                       .dailyUserCounter = [this](std::time_t now) { later("daily", now); },
                                       .deadlines = [this](std::time_t now) { later("deadlines", now); },
                                   });
    }
    void later(const char* what, std::time_t now) {
        events.push_back(what);
        laterTimes.push_back(now);
    }

    int saves() const {
        int n = 0;
        for (const auto& e : events) {
            n += e.rfind("log:", 0) == 0 ? 1 : 0;
        }
        return n;
    }

    FakeClock& clock;
    DayStats stats;
    HourTotals totals;
    std::uint32_t recvKBPerSecond = 0;
    std::uint32_t sentKBPerSecond = 0;
    long elapsed = 0;
    std::vector<std::string> events;
    std::vector<std::time_t> laterTimes;
};

// The LOG keys of every daily file of an app directory: file name -> key -> value text.
// The order of the keys in the file is kept in `order`.
struct DayFiles {
    std::map<std::string, std::map<std::string, std::string>> values;
    std::map<std::string, std::vector<std::string>> order;
    bool allParse = true;                 // every .LOG file is exactly "[LOG]" and KEY=digits lines, CR LF ended
    std::vector<std::string> strayFiles;  // anything but .LOG files and a crash's ".NAME.tmp"
};

DayFiles readDayFiles(const std::filesystem::path& appDir);

}  // namespace quibnet::test
