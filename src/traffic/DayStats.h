#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "traffic/TrafficFigures.h"

namespace quibnet {

// The daily traffic files: LOGFILES/YYYYMMDD.LOG in the app directory, one INI section [LOG]
// with D00..D23 (kilobytes received in that hour slot) and U00..U23 (sent), "%u" values,
// written through the profile store. A missing key is 0.
inline constexpr const char* kDayLogFolderName = "LOGFILES";
inline constexpr const char* kDayLogFileFormat = "%04d%02d%02d.LOG";  // year, month, day
inline constexpr std::string_view kDayLogSection = "LOG";
inline constexpr const char* kDownloadKeyFormat = "D%02u";  // hour 00..23
inline constexpr const char* kUploadKeyFormat = "U%02u";
inline constexpr const char* kHourValueFormat = "%u";
// CHECKS/STATSUPDATE: the hour of the last hourly save, YYYYMMDDHH.
inline constexpr const char* kSaveStampFormat = "%04d%02d%02d%02d";
// The running hour is written silently this often, so a crash or a power cut loses at most
// five minutes of counting instead of up to an hour.
inline constexpr std::int64_t kCheckpointPeriodMs = 5 * 60 * 1000;
// Hours whose save failed are kept and written again at every stats tick, a week of them at
// most (a disk that refuses writes for longer loses the oldest).
inline constexpr std::size_t kMaxUnsavedHours = 7 * 24;

// One hour of one day's file.
struct HourSlot {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;  // 0..23
    friend bool operator==(const HourSlot&, const HourSlot&) = default;
};

// The slot of a local time, and the slot after it (hour 23 is followed by the next day's 00).
HourSlot slotOf(const CalendarTime& local);
HourSlot nextSlot(const HourSlot& slot);
// "YYYYMMDDHH" of a local time.
std::string saveStampOf(const CalendarTime& local);
// "D14" / "U14".
std::string downloadKeyOf(int hour);
std::string uploadKeyOf(int hour);

// The hourly save of the traffic totals and its 15-second step, on the engine thread.
//
// The running totals belong to one hour slot, the running slot, and are written under its
// keys only, so no kilobyte is ever written under two slots:
// - the hourly save at minute 59 closes the slot; the next one starts;
// - when the slot the clock reads is another one without that save (a suspend across minute
//   59, a clock set forwards or backwards by hours, the hour repeated when daylight saving time
//   ends), the first stats tick that sees it closes the running slot with its totals (the
//   seconds of the new slot before that tick included) and the new slot starts;
// - a slot starts from what it holds already (its keys in its day's file, or the hour kept
//   from a failed save), so an hour that comes again (the clock set back, the repeated hour of
//   the autumn) adds to what it holds and is never written with less.
//
// A save that fails is reported (instead of "Statistics saved") and its hour kept in memory;
// the totals still start again for the new hour, and every stats tick (and the stop) writes
// the kept hours again, silently, until they are in their files ("Statistics saved" then).
//
// Minute 59 after that hour's save (CHECKS/STATSUPDATE holds the current hour): the totals
// gathered since the save belong to the next slot. A stop or a checkpoint in that minute
// writes them under the next hour's keys (the next day's file after 23:59), and a start in
// that minute reads the next hour's keys, so the saved hour is never overwritten with the
// few seconds that followed it nor counted twice.
class DayStats {
public:
    // What the hourly save asks of the engine, in the order it asks. Empty members are skipped.
    struct Hooks {
        std::function<void()> startGetUsers;               // the user count, when that option is on
        std::function<void(std::string_view)> addLogLine;  // "Statistics saved"
        std::function<void()> playSaveSound;               // SOUNDS/SAVESTATS, when set and present
        std::function<void()> startTimeSync;               // the clock synchronisation, when it is on
    };
    // The steps of the stats tick that follow the hourly one, each given the tick's time.
    struct LaterSteps {
        std::function<void(std::time_t now)> dailyUserCounter;  // CHECKS/LASTDAY
        std::function<void(std::time_t now)> deadlines;         // the scheduled disconnection, then the action
    };

    DayStats(const Clock& clock, AppPaths paths, Hooks hooks);

    // The language of the "Statistics saved" line, from each settings load.
    void setLanguage(int language) { language_ = language; }

    // The daily file of the local date of t; creates the LOGFILES folder first (an existing
    // one is fine, a failure is left to the profile store's write).
    std::filesystem::path GetDayLogPath(std::time_t t) const;
    // At start, the totals being 0: the running slot's keys of its day's file (0 when absent).
    void LoadHourStats(HourTotals& totals);
    // At the stop (CloseDown) and by the hourly save: the hours kept from failed saves, then the
    // totals under the running slot's keys, then the "Statistics saved" line, or the line that
    // says the file could not be written. The totals are not changed.
    void SaveHourStats(const HourTotals& totals);
    // The handler of timer 3000, every 15 s, in this order:
    // 0. the hours kept from failed saves written again;
    // 1. when the clock reads another slot than the running one without its hourly save: the
    //    running slot saved with the totals ("Statistics saved"), and the totals set to what the
    //    new slot holds;
    // 2. at minute 59, when CHECKS/STATSUPDATE is not this hour yet: the user count, the save,
    //    the totals set to what the next slot holds (0 unless the clock was set back; the hour
    //    is kept aside when the save failed), STATSUPDATE written, the save sound, the clock
    //    synchronisation; otherwise, five minutes after the last write, the checkpoint;
    // 3. later.dailyUserCounter(now);
    // 4. later.deadlines(now).
    void OnStatsTimer(HourTotals& totals, const LaterSteps& later);

    // The slot the clock gives the totals at now: its hour, or the next one in minute 59 after
    // that hour's save.
    HourSlot runningSlot(std::time_t now) const;
    // The slot the running totals belong to: set at the load, moved on by the ticks.
    HourSlot totalsSlot() const;

    // Hours whose save failed and that are not in their files yet.
    std::size_t unsavedHours() const { return unsaved_.size(); }

private:
    std::filesystem::path pathOf(const HourSlot& slot) const;
    bool hourSaved(const CalendarTime& local) const;
    // Writes slot's totals and reports the outcome; a failed save is kept when keepIfFailed.
    bool saveSlot(const HourSlot& slot, const HourTotals& totals, bool keepIfFailed);
    void retryUnsaved();
    bool write(const HourSlot& slot, const HourTotals& totals);
    void checkpoint(const HourTotals& totals);
    // What a slot holds already: the hour kept from a failed save (taken out of the list), else
    // its keys in its day's file (0 when absent).
    HourTotals heldBy(const HourSlot& slot);
    // The running slot becomes slot, with the totals it holds.
    void enter(const HourSlot& slot, HourTotals& totals);

    struct Written {
        HourSlot slot;
        HourTotals totals;
    };

    const Clock& clock_;
    AppPaths paths_;
    Hooks hooks_;
    int language_ = 1;
    std::int64_t lastWriteMs_;            // monotonic time of the last save, checkpoint or load
    std::optional<Written> lastWritten_;  // what the file holds from us, so an idle checkpoint writes nothing
    std::optional<HourSlot> slot_;        // the running slot; set by the load, or by the first tick without one
    std::vector<Written> unsaved_;        // failed hourly saves, oldest first
    // The stamp of the last hourly save, also when CHECKS.INI could not take it: a stamp that
    // did not reach the file must not let the next tick save the emptied totals over the hour.
    std::string savedStamp_;
};

}  // namespace quibnet
