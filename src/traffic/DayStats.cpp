#include "traffic/DayStats.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/FormatText.h"
#include "base/ProfileStore.h"
#include "base/SettingsKeys.h"
#include "base/StringTable.h"

namespace quibnet {

namespace {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeapYear(year)) {
        return 29;
    }
    return kDays[static_cast<std::size_t>((month - 1) % 12)];
}

}  // namespace

HourSlot slotOf(const CalendarTime& local) {
    return HourSlot{local.year, local.month, local.day, local.hour};
}

HourSlot nextSlot(const HourSlot& slot) {
    HourSlot next = slot;
    if (++next.hour < 24) {
        return next;
    }
    // Calendar arithmetic on the local date, so a change of daylight saving time cannot give
    // the same hour back.
    next.hour = 0;
    if (++next.day > daysInMonth(next.year, next.month)) {
        next.day = 1;
        if (++next.month > 12) {
            next.month = 1;
            ++next.year;
        }
    }
    return next;
}

std::string saveStampOf(const CalendarTime& local) {
    return formatText(kSaveStampFormat, local.year, local.month, local.day, local.hour);
}

std::string downloadKeyOf(int hour) {
    return formatText(kDownloadKeyFormat, static_cast<unsigned>(hour));
}

std::string uploadKeyOf(int hour) {
    return formatText(kUploadKeyFormat, static_cast<unsigned>(hour));
}

DayStats::DayStats(const Clock& clock, AppPaths paths, Hooks hooks)
    : clock_(clock), paths_(std::move(paths)), hooks_(std::move(hooks)), lastWriteMs_(clock.monotonicMs()) {}

std::filesystem::path DayStats::GetDayLogPath(std::time_t t) const {
    return pathOf(slotOf(clock_.localTime(t)));
}

std::filesystem::path DayStats::pathOf(const HourSlot& slot) const {
    const std::filesystem::path folder = paths_.appDir / kDayLogFolderName;
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);
    return folder / formatText(kDayLogFileFormat, slot.year, slot.month, slot.day);
}

bool DayStats::hourSaved(const CalendarTime& local) const {
    const std::string stamp = saveStampOf(local);
    return stamp == savedStamp_ || stamp == keys::readText(paths_.checksIni, keys::kCheckStatsUpdate);
}

HourSlot DayStats::runningSlot(std::time_t now) const {
    const CalendarTime local = clock_.localTime(now);
    const HourSlot slot = slotOf(local);
    if (local.minute == 59 && hourSaved(local)) {
        return nextSlot(slot);
    }
    return slot;
}

HourSlot DayStats::totalsSlot() const {
    return slot_ ? *slot_ : runningSlot(clock_.nowSeconds());
}

HourTotals DayStats::heldBy(const HourSlot& slot) {
    const auto kept = std::find_if(unsaved_.begin(), unsaved_.end(), [&](const Written& w) { return w.slot == slot; });
    if (kept != unsaved_.end()) {
        // Not in its file yet: it goes on as the running totals, which the checkpoint and the
        // next save write (the file's keys, if any, are older than it).
        const HourTotals totals = kept->totals;
        unsaved_.erase(kept);
        lastWritten_.reset();
        return totals;
    }
    const std::filesystem::path path = pathOf(slot);
    // "%u" values are read back modulo 2^32, so the same bits return.
    const HourTotals totals{
        static_cast<std::uint32_t>(profile::readInt(path, kDayLogSection, downloadKeyOf(slot.hour), 0)),
        static_cast<std::uint32_t>(profile::readInt(path, kDayLogSection, uploadKeyOf(slot.hour), 0))};
    lastWritten_ = Written{slot, totals};
    return totals;
}

void DayStats::enter(const HourSlot& slot, HourTotals& totals) {
    totals = heldBy(slot);
    slot_ = slot;
}

void DayStats::LoadHourStats(HourTotals& totals) {
    enter(runningSlot(clock_.nowSeconds()), totals);
    lastWriteMs_ = clock_.monotonicMs();
}

bool DayStats::write(const HourSlot& slot, const HourTotals& totals) {
    const std::filesystem::path path = pathOf(slot);
    // Two writes, each atomic: a crash between them leaves the upload key one write behind,
    // never a damaged file.
    const bool down = profile::writeString(path, kDayLogSection, downloadKeyOf(slot.hour),
                                           formatText(kHourValueFormat, totals.recvKB));
    const bool up =
        profile::writeString(path, kDayLogSection, uploadKeyOf(slot.hour), formatText(kHourValueFormat, totals.sentKB));
    lastWriteMs_ = clock_.monotonicMs();
    if (down && up) {
        lastWritten_ = Written{slot, totals};
        return true;
    }
    lastWritten_.reset();  // what the file holds is unknown: the next checkpoint writes again
    return false;
}

bool DayStats::saveSlot(const HourSlot& slot, const HourTotals& totals, bool keepIfFailed) {
    const bool saved = write(slot, totals);
    if (!saved && keepIfFailed) {
        if (unsaved_.size() >= kMaxUnsavedHours) {
            unsaved_.erase(unsaved_.begin());
        }
        unsaved_.push_back(Written{slot, totals});
    }
    if (hooks_.addLogLine) {
        hooks_.addLogLine(saved ? tr(str::kStatisticsSaved, language_)
                                : trWith(str::kStatisticsNotSaved, language_, pathOf(slot).string()));
    }
    return saved;
}

void DayStats::retryUnsaved() {
    // Oldest first, each once a call; one that fails again stays, and says nothing more.
    for (auto it = unsaved_.begin(); it != unsaved_.end();) {
        if (write(it->slot, it->totals)) {
            if (hooks_.addLogLine) {
                hooks_.addLogLine(tr(str::kStatisticsSaved, language_));
            }
            it = unsaved_.erase(it);
        } else {
            ++it;
        }
    }
}

void DayStats::SaveHourStats(const HourTotals& totals) {
    retryUnsaved();
    // The stop: under the slot the totals belong to, also when the clock has moved on to
    // another since the last tick. Nothing is kept past it, so a failure here is only reported.
    (void)saveSlot(totalsSlot(), totals, false);
}

void DayStats::checkpoint(const HourTotals& totals) {
    if (clock_.monotonicMs() - lastWriteMs_ < kCheckpointPeriodMs) {
        return;
    }
    const HourSlot slot = totalsSlot();
    if (lastWritten_ && lastWritten_->slot == slot && lastWritten_->totals == totals) {
        lastWriteMs_ = clock_.monotonicMs();  // the file holds these already
        return;
    }
    (void)write(slot, totals);
}

void DayStats::OnStatsTimer(HourTotals& totals, const LaterSteps& later) {
    // One time for every step of the tick: a save that straddled 14:59:59 must not write D15.
    const std::time_t now = clock_.nowSeconds();
    const CalendarTime local = clock_.localTime(now);
    retryUnsaved();
    if (!slot_) {
        slot_ = runningSlot(now);  // no load: the totals are taken as the clock's slot's
    }
    // The clock reads another slot than the totals' without the hourly save between: the machine
    // slept across minute 59, or the clock was set by hours (a time synchronisation, the end
    // of daylight saving time). The totals are the running slot's (with at most this tick's
    // 15 seconds of the new one) and go under its keys; the new slot goes on from what it holds.
    if (const HourSlot clockSlot = runningSlot(now); clockSlot != *slot_) {
        (void)saveSlot(*slot_, totals, true);
        enter(clockSlot, totals);
    }
    bool saved = false;
    // Minute 59 sees four ticks; the stamp lets only the first one save. The running slot is
    // this hour's here: the step above made it so.
    if (local.minute == 59 && !hourSaved(local)) {
        if (hooks_.startGetUsers) {
            hooks_.startGetUsers();
        }
        // A failed save keeps the hour aside: the new hour starts from what it holds either way.
        const bool written = saveSlot(*slot_, totals, true);
        enter(nextSlot(*slot_), totals);
        savedStamp_ = saveStampOf(local);
        keys::write(paths_.checksIni, keys::kCheckStatsUpdate, savedStamp_);
        if (written && hooks_.playSaveSound) {
            hooks_.playSaveSound();  // the sound says the hour is in its file
        }
        if (hooks_.startTimeSync) {
            hooks_.startTimeSync();
        }
        saved = true;
    }
    if (!saved) {
        checkpoint(totals);
    }
    if (later.dailyUserCounter) {
        later.dailyUserCounter(now);
    }
    if (later.deadlines) {
        later.deadlines(now);
    }
}

}  // namespace quibnet
