/*
 * Runs whole exports of daily traffic on the log files in tests/data and reads both results back:
 * the text file byte for byte, and the workbook through a Python script, so that the writer is not
 * judged by its own code. runExport() fixes the export time, and with it the file names, and
 * returns the outcome with the final progress. The tests also settle what happens with names
 * already taken, a cancel, a folder that cannot be made and sheet names that a workbook does not
 * allow.
 */
#include "traffic/StatsExport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

fs::path fixtures() {
    return test::sourceDir() / "tests/data/logfiles";
}

// The row is built with zero traffic, so the figures that the tests find in the exports can come
// only from the log file of that name, read during the export.
ExportDay day(const std::string& fileName) {
    return exportDayOf(dayRowOf(fileName, DayTraffic{}));
}

// 31/01/2024 14:23:05
CalendarTime exportTime() {
    CalendarTime t;
    t.year = 2024, t.month = 1, t.day = 31, t.hour = 14, t.minute = 23, t.second = 5;
    return t;
}

struct Exported {
    ExportOutcome outcome;
    WorkProgress::Snapshot progress;
};

// Exports from fixtures() into exportFolder, without cancel and in English unless told otherwise.
// The time is the same in each call, so two runs into one folder compete for the same file names.
Exported runExport(
    const fs::path& exportFolder, std::vector<ExportDay> days, CancelCheck cancelled = [] { return false; },
    int language = 1) {
    WorkProgress progress;
    ExportRequest request{fixtures(), exportFolder, exportTime(), std::move(days), language};
    ExportOutcome outcome = ExportStatistics(request, cancelled, progress);
    return Exported{std::move(outcome), progress.snapshot()};
}

// The workbook as openpyxl reads it back (tests/unit/traffic/read_workbook.py): a line per sheet
// and per row, each cell as VALUE:TYPE.
std::vector<std::string> readWorkbook(const fs::path& workbook) {
    // The quotes keep paths with spaces whole. 2>&1 puts the script's error messages among the
    // lines, so a failed run shows its reason in the comparison.
    const std::string command = "/usr/bin/python3 '" +
                                (test::sourceDir() / "tests/unit/traffic/read_workbook.py").string() + "' '" +
                                workbook.string() + "' 2>&1";
    // With pclose as the deleter the pipe is closed on each way out; unique_ptr does not call it
    // for a null pointer.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::vector<std::string> lines;
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return lines;
    }
    std::array<char, 4096> buffer{};
    std::string text;
    // fgets delivers at most 4095 characters at a time, so a longer line arrives in pieces.
    // Joining all the output before splitting it makes such a line whole again.
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get()) != nullptr) {
        text += buffer.data();
    }
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // Without a final line break, end is npos and substr stops at the end of the text, so the
        // last line is kept. With one, no empty line is added.
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

constexpr const char* kNamesRow = "JOUR:str|HEURE:str|DOWNLOAD:str|UPLOAD:str";

// dayCell brings its own type, since a day can be a date or plain text: "20240302:date" at hour 5
// gives 20240302:date|5:int|1800:int|0:int.
std::string workbookRow(const std::string& dayCell, int hour, std::uint32_t down, std::uint32_t up) {
    return dayCell + "|" + std::to_string(hour) + ":int|" + std::to_string(down) + ":int|" + std::to_string(up) +
           ":int";
}

// 20240302.LOG: 3600 Kb down every hour but 1800 at 05h and 5400 at 06h; 100 + the hour up, U05 missing.
std::uint32_t down0302(int h) {
    return h == 5 ? 1800u : h == 6 ? 5400u : 3600u;
}
std::uint32_t up0302(int h) {
    return h == 5 ? 0u : static_cast<std::uint32_t>(100 + h);
}

TEST(StatsExportTest, TheTextFileHoldsTheHeaderAndEachHourByteForByte) {
    test::TempDir tmp;
    const Exported done = runExport(tmp / "EXPORTS", {day("20240301.LOG")});
    ASSERT_TRUE(done.outcome.ok) << ::testing::PrintToString(done.outcome.problems);
    EXPECT_EQ(done.outcome.files.csv, tmp / "EXPORTS" / "31012024_142305.CSV");
    EXPECT_EQ(done.outcome.files.workbook, tmp / "EXPORTS" / "31012024_142305.xlsx");
    // Lines end in CR LF, the header included, and hours without traffic are written as 0 instead
    // of being skipped.
    EXPECT_EQ(test::readFile(done.outcome.files.csv),
              "JOUR;HEURE;DOWNLOAD;UPLOAD\r\n"
              "20240301;0;0;0\r\n20240301;1;0;0\r\n20240301;2;0;0\r\n20240301;3;0;0\r\n"
              "20240301;4;0;0\r\n20240301;5;0;0\r\n20240301;6;0;0\r\n20240301;7;0;0\r\n"
              "20240301;8;0;0\r\n20240301;9;812;93\r\n20240301;10;517;29\r\n20240301;11;331;21\r\n"
              "20240301;12;0;0\r\n20240301;13;0;0\r\n20240301;14;0;0\r\n20240301;15;0;0\r\n"
              "20240301;16;0;0\r\n20240301;17;0;0\r\n20240301;18;0;0\r\n20240301;19;0;0\r\n"
              "20240301;20;0;0\r\n20240301;21;0;0\r\n20240301;22;0;0\r\n20240301;23;0;0\r\n");
    EXPECT_EQ(done.progress.text, str::kExportingData);
    EXPECT_EQ(done.progress.done, 1u);
    // Progress counts days, not rows: 1 here, though 24 rows were written.
    EXPECT_EQ(done.progress.total, 1u);
    // Nothing else in the folder: no temporary left.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "EXPORTS"), fs::directory_iterator()), 2);
}

// The rows follow the days as given, the list's order from top to bottom; values past 2^31 Kb
// stay positive; a name that is not a date exports 24 rows of 0 under its name.
TEST(StatsExportTest, TheTextFileFollowsTheOrderOfTheDaysGiven) {
    test::TempDir tmp;
    const Exported done = runExport(tmp.path(), {day("20240229.LOG"), day("notes.LOG"), day("20240302.LOG")});
    ASSERT_TRUE(done.outcome.ok);
    const std::string csv = test::readFile(done.outcome.files.csv);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 3 * 24);
    EXPECT_THAT(csv, HasSubstr("\r\n20240229;0;0;0\r\n20240229;1;100;4294967295\r\n20240229;2;12;0\r\n"));
    // Matching across the change of day checks the order too: hour 23 of one day must stand
    // directly before hour 0 of the next one given.
    EXPECT_THAT(csv, HasSubstr("\r\n20240229;23;0;0\r\nnotes.LOG;0;0;0\r\n"));
    EXPECT_THAT(csv, HasSubstr("\r\nnotes.LOG;23;0;0\r\n20240302;0;3600;100\r\n"));
    EXPECT_TRUE(csv.ends_with("\r\n20240302;23;3600;123\r\n"));
}

TEST(StatsExportTest, TheWorkbookHoldsAllDataAndOneSheetPerDayWithNumbersAsNumbers) {
    test::TempDir tmp;
    const Exported done = runExport(tmp.path(), {day("20240302.LOG"), day("20240301.LOG"), day("notes.LOG")});
    ASSERT_TRUE(done.outcome.ok) << ::testing::PrintToString(done.outcome.problems);

    std::vector<std::string> expected{"sheet ALLDATA", kNamesRow};
    std::vector<std::string> sheet0302{"sheet 20240302", kNamesRow};
    std::vector<std::string> sheet0301{"sheet 20240301", kNamesRow};
    std::vector<std::string> sheetNotes{"sheet notes.LOG", kNamesRow};
    const std::array<std::uint32_t, 3> down0301{812, 517, 331}, up0301{93, 29, 21};
    for (int h = 0; h < 24; ++h) {
        sheet0302.push_back(workbookRow("20240302:date", h, down0302(h), up0302(h)));
        // This day has traffic from 09h to 11h only. h - 9 is the index into the arrays of three,
        // so it may be used only when ran is true.
        const bool ran = h >= 9 && h <= 11;
        sheet0301.push_back(workbookRow("20240301:date", h, ran ? down0301[static_cast<std::size_t>(h - 9)] : 0,
                                        ran ? up0301[static_cast<std::size_t>(h - 9)] : 0));
        // A name that is no date stays a text cell, while the other days are real date cells.
        sheetNotes.push_back(workbookRow("notes.LOG:str", h, 0, 0));
    }
    // ALLDATA: all hours of the upper day first, then those of the lower ones.
    for (const auto* sheet : {&sheet0302, &sheet0301, &sheetNotes}) {
        // begin() + 2 skips the sheet line and the names row, which ALLDATA holds once: 2 + 3 * 24
        // = 74 lines in all.
        expected.insert(expected.end(), sheet->begin() + 2, sheet->end());
    }
    for (const auto* sheet : {&sheet0302, &sheet0301, &sheetNotes}) {
        expected.insert(expected.end(), sheet->begin(), sheet->end());
    }
    EXPECT_EQ(readWorkbook(done.outcome.files.workbook), expected);
}

TEST(StatsExportTest, AnExportNeverReplacesAnEarlierOne) {
    test::TempDir tmp;
    const fs::path folder = tmp / "EXPORTS";
    // Two exports in the same second, then a third after a workbook of the third name appeared.
    const Exported first = runExport(folder, {day("20240301.LOG")});
    const Exported second = runExport(folder, {day("20240302.LOG")});
    // A name counts as taken when either of its two files exists. This workbook alone blocks _3,
    // so the third export moves on to _4 for both files and the pair keeps a common stem.
    test::writeFile(folder / "31012024_142305_3.xlsx", "someone else's");
    const Exported third = runExport(folder, {day("20240229.LOG")});
    ASSERT_TRUE(first.outcome.ok && second.outcome.ok && third.outcome.ok);
    EXPECT_EQ(first.outcome.files.csv.filename(), "31012024_142305.CSV");
    EXPECT_EQ(second.outcome.files.csv.filename(), "31012024_142305_2.CSV");
    EXPECT_EQ(second.outcome.files.workbook.filename(), "31012024_142305_2.xlsx");
    EXPECT_EQ(third.outcome.files.csv.filename(), "31012024_142305_4.CSV");
    EXPECT_EQ(third.outcome.files.workbook.filename(), "31012024_142305_4.xlsx");
    EXPECT_THAT(test::readFile(first.outcome.files.csv), HasSubstr("20240301;9;812;93"));
    EXPECT_THAT(test::readFile(second.outcome.files.csv), HasSubstr("20240302;5;1800;0"));
    EXPECT_EQ(test::readFile(folder / "31012024_142305_3.xlsx"), "someone else's");
    EXPECT_FALSE(fs::exists(folder / "31012024_142305_3.CSV"));
    EXPECT_EQ(readWorkbook(first.outcome.files.workbook).at(0), "sheet ALLDATA");
    EXPECT_EQ(readWorkbook(second.outcome.files.workbook).at(26), "sheet 20240302");
}

// Cancel during the first day: both files hold the hours written until then and the export
// counts as done (the success message follows).
TEST(StatsExportTest, ACancelKeepsWhatWasWrittenInBothFiles) {
    test::TempDir tmp;
    int asked = 0;
    // Asked before each day and after each hour: the seventh time comes after hour 5.
    const Exported done =
        runExport(tmp.path(), {day("20240302.LOG"), day("20240301.LOG")}, [&] { return ++asked >= 7; });
    ASSERT_TRUE(done.outcome.ok);
    EXPECT_TRUE(done.outcome.cancelled);
    EXPECT_EQ(test::readFile(done.outcome.files.csv),
              "JOUR;HEURE;DOWNLOAD;UPLOAD\r\n20240302;0;3600;100\r\n20240302;1;3600;101\r\n20240302;2;3600;102\r\n"
              "20240302;3;3600;103\r\n20240302;4;3600;104\r\n20240302;5;1800;0\r\n");
    const std::vector<std::string> book = readWorkbook(done.outcome.files.workbook);
    // Each sheet has two lines and then six hours: indexes 0 to 7 are ALLDATA, 8 to 15 the sheet
    // of the first day. The second day was not begun and has no sheet.
    ASSERT_EQ(book.size(), 2u + 6 + 2 + 6);
    EXPECT_EQ(book[7], workbookRow("20240302:date", 5, 1800, 0));
    EXPECT_EQ(book[8], "sheet 20240302");
    EXPECT_EQ(book[15], workbookRow("20240302:date", 5, 1800, 0));
    // Cancelled before the first day: the header and an ALLDATA sheet with its names only.
    const Exported early = runExport(tmp.path(), {day("20240302.LOG")}, [] { return true; });
    // The folder already holds a pair for this second, so the new files are found through the
    // outcome and not by a fixed name.
    ASSERT_TRUE(early.outcome.ok);
    EXPECT_EQ(test::readFile(early.outcome.files.csv), "JOUR;HEURE;DOWNLOAD;UPLOAD\r\n");
    EXPECT_THAT(readWorkbook(early.outcome.files.workbook), ElementsAre("sheet ALLDATA", kNamesRow));
}

TEST(StatsExportTest, AFolderThatCannotBeMadeStopsTheExportInTheUsersLanguage) {
    test::TempDir tmp;
    // An ordinary file bears the folder's name, so the folder cannot be created.
    test::writeFile(tmp / "EXPORTS", "a file where the folder should be");
    const Exported french = runExport(
        tmp / "EXPORTS", {day("20240301.LOG")}, [] { return false; }, 0);
    EXPECT_FALSE(french.outcome.ok);
    ASSERT_EQ(french.outcome.problems.size(), 1u);
    EXPECT_THAT(french.outcome.problems[0],
                HasSubstr("Impossible de créer le répertoire " + (tmp / "EXPORTS").string()));
    // Here the obstacle is the parent of the folder. The default language, 1, gives the English
    // message.
    const Exported english = runExport(tmp / "EXPORTS" / "sub", {day("20240301.LOG")});
    EXPECT_FALSE(english.outcome.ok);
    EXPECT_THAT(english.outcome.problems.at(0), HasSubstr("Cannot create the folder"));
    EXPECT_EQ(test::readFile(tmp / "EXPORTS"), "a file where the folder should be");
}

TEST(StatsExportTest, SheetNamesAreValidAndUnique) {
    test::TempDir tmp;
    ExportDay odd{"a[1]:b*?/c\\d", "x.LOG", std::nullopt};
    ExportDay again = day("20240301.LOG");
    // Sheet names must differ by more than case, so this one clashes with ALLDATA and gets a
    // number.
    ExportDay alldata{"alldata", "alldata.LOG", std::nullopt};
    // Forty characters are cut to the 31 that a sheet name may have. The second such name is cut
    // to 27, which leaves room for the four characters of " (2)".
    ExportDay longName{std::string(40, 'n'), "n.LOG", std::nullopt};
    const Exported done = runExport(tmp.path(), {day("20240301.LOG"), again, odd, alldata, longName, longName});
    ASSERT_TRUE(done.outcome.ok) << ::testing::PrintToString(done.outcome.problems);
    std::vector<std::string> sheets;
    for (const std::string& line : readWorkbook(done.outcome.files.workbook)) {
        if (line.starts_with("sheet ")) {
            sheets.push_back(line.substr(6));
        }
    }
    EXPECT_THAT(sheets, ElementsAre("ALLDATA", "20240301", "20240301 (2)", "a_1__b___c_d", "alldata (2)",
                                    std::string(31, 'n'), std::string(27, 'n') + " (2)"));
}

TEST(StatsExportTest, NamesAreTheDateAndTimeOfTheExport) {
    EXPECT_EQ(exportStemOf(exportTime()), "31012024_142305");
    EXPECT_EQ(csvLineOf("20240131", 5, 1800, 0), "20240131;5;1800;0\r\n");
    // 2147483648 is 2^31, the first value that a signed 32-bit number would show as negative.
    EXPECT_EQ(csvLineOf("20240131", 23, 2147483648u, 4294967295u), "20240131;23;2147483648;4294967295\r\n");
}

}  // namespace
}  // namespace quibnet
