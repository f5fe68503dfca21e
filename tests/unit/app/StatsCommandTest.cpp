// --stats and --export against the fixture daily files, through the command line of both programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "fakes/TestSupport.h"

namespace quibnet {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the statistics and export commands through the command line parser and compares exit
// status, output and error text with exact expectations. Each test gets its own copy of the daily
// traffic files in a temporary home folder, so it may add or delete files freely. run() clears
// both streams, parses the arguments and carries out the action, so out and err hold the last run
// only. language() writes the settings file and has to come before the run whose headings depend
// on it.
class StatsCommandTest : public ::testing::Test {
protected:
    StatsCommandTest() { fs::copy(test::sourceDir() / "tests/data/logfiles", tmp / "LOGFILES"); }

    // The value picks the language of the headings: 0 gives the French ones, 1 the English.
    void language(int language) {
        test::writeFile(tmp / kSettingsFileName, "[MISCELLANEOUS]\r\nLANGUAGE=" + std::to_string(language) + "\r\n");
    }
    int run(const std::vector<std::string>& args, ProgramKind program = ProgramKind::Daemon) {
        out.str("");
        err.str("");
        CommandLineContext context{out, err, 0, PathEnvironment{}, {}};
        // Makes the temporary folder the program's home, so settings, daily files and exports are
        // all found or written there.
        context.environment.homeOverride = tmp.path().string();
        return runCommandLineAction(parseCommandLine(program, args), program, context);
    }
    // Whether /usr/bin/python3 takes the text for JSON.
    static bool validJson(const std::string& text) {
        test::TempDir dir;
        test::writeFile(dir / "out.json", text);
        const std::string command = "/usr/bin/python3 -c 'import json, sys; json.load(open(sys.argv[1]))' '" +
                                    (dir / "out.json").string() + "' 2>/dev/null";
        // The script exits with 0 only when json.load accepts the file. If python3 cannot be run,
        // the result is false as well.
        return std::system(command.c_str()) == 0;
    }

    test::TempDir tmp;
    std::ostringstream out, err;
};

TEST_F(StatsCommandTest, StatsPrintsTheDayListAsTheDialogShowsIt) {
    language(0);
    ASSERT_EQ(run({"--stats"}), kExitOk) << err.str();
    // Dated files come first, newest day first; names that are not a date follow under their file
    // name, such as 20241301.LOG with its month 13. Mo is Ko / 1024 and the averages divide by the
    // 86400 s of a day: on 20240302, 86400 Ko gives 84.38 Mo and 1.00 Ko/s. The upload of
    // 20240229, 4194304.00 Mo or about 4294967296 Ko, gives 49710.27 Ko/s and must not wrap.
    EXPECT_EQ(out.str(),
              "Date          Download (Mo)    Upload (Mo)  Moyenne download (Ko/s)  Moyenne upload (Ko/s)\n"
              "20240303            2.00 Mo        1.00 Mo                0.02 Ko/s              0.01 Ko/s\n"
              "20240302           84.38 Mo        2.51 Mo                1.00 Ko/s              0.03 Ko/s\n"
              "20240301            1.62 Mo        0.14 Mo                0.02 Ko/s              0.00 Ko/s\n"
              "20240229            0.83 Mo  4194304.00 Mo                0.01 Ko/s          49710.27 Ko/s\n"
              "notes.LOG           0.00 Mo        0.00 Mo                0.00 Ko/s              0.00 Ko/s\n"
              "20241301.LOG        0.00 Mo        0.00 Mo                0.00 Ko/s              0.00 Ko/s\n");
    EXPECT_EQ(err.str(), "");
    language(1);
    ASSERT_EQ(run({"--stats"}, ProgramKind::Gui), kExitOk);
    EXPECT_THAT(out.str(), StartsWith("Date          Download (Mb)    Upload (Mb)  Average download (Kb/s)"));
}

TEST_F(StatsCommandTest, StatsOfADayPrintsItsHours) {
    language(1);
    ASSERT_EQ(run({"--stats", "20240302"}), kExitOk) << err.str();
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // One heading and 24 hours, so lines[n] is the hour that starts at n - 1.
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], "Time       Download (Kb)  Upload (Kb)  Average download (Kb/s)  Average upload (Kb/s)");
    // Hourly averages divide by 3600 s: 3600 Ko gives 1.00 and 100 Ko gives 0.03.
    EXPECT_EQ(lines[1], "00h - 01h        3600 Ko       100 Ko                1.00 Ko/s              0.03 Ko/s");
    EXPECT_EQ(lines[6], "05h - 06h        1800 Ko         0 Ko                0.50 Ko/s              0.00 Ko/s");
    EXPECT_EQ(lines[24], "23h - 24h        3600 Ko       123 Ko                1.00 Ko/s              0.03 Ko/s");
    // The file of a lower-case extension is found by its date.
    ASSERT_EQ(run({"--stats", "20240303"}), kExitOk);
    EXPECT_THAT(out.str(), HasSubstr("\n23h - 24h        2048 Ko      1024 Ko"));
}

TEST_F(StatsCommandTest, JsonGivesTheSameRowsWithNumbers) {
    // A name with a quote, a backslash, a control byte and a byte that is not valid UTF-8, each of
    // which would break the JSON if copied as it is.
    test::writeFile(tmp / "LOGFILES" / "odd \"name\"\\\x01\xff.LOG", "[LOG]\r\nD00=1\r\n");
    ASSERT_EQ(run({"--json", "--stats"}), kExitOk) << err.str();
    const std::string days = out.str();
    EXPECT_TRUE(validJson(days)) << days;
    EXPECT_THAT(days,
                StartsWith("[\n  {\"date\": 20240303, \"file\": \"20240303.log\", \"download_kb\": 2048, "
                           "\"upload_kb\": 1024, \"average_download_kb_s\": 0.02, \"average_upload_kb_s\": 0.01},\n"
                           "  {\"date\": 20240302, \"file\": \"20240302.LOG\", \"download_kb\": 86400, "
                           "\"upload_kb\": 2571, \"average_download_kb_s\": 1.00, \"average_upload_kb_s\": 0.03},\n"));
    // A file whose name is not a date still gets a row, with null in place of the number.
    EXPECT_THAT(days, HasSubstr("{\"date\": null, \"file\": \"notes.LOG\", \"download_kb\": 0,"));
    EXPECT_THAT(days, HasSubstr("\"file\": \"odd \\\"name\\\"\\\\\\u0001\\ufffd.LOG\""));
    EXPECT_TRUE(days.ends_with("}\n]\n"));

    ASSERT_EQ(run({"--stats", "20240302", "--json"}), kExitOk);
    const std::string hours = out.str();
    EXPECT_TRUE(validJson(hours)) << hours;
    EXPECT_THAT(hours, HasSubstr("\n  {\"date\": 20240302, \"hour\": 5, \"download_kb\": 1800, \"upload_kb\": 0, "
                                 "\"average_download_kb_s\": 0.50, \"average_upload_kb_s\": 0.00},\n"));
    // One object per hour, quiet hours included.
    EXPECT_EQ(std::count(hours.begin(), hours.end(), '{'), 24);

    fs::remove_all(tmp / "LOGFILES");
    ASSERT_EQ(run({"--stats", "--json"}), kExitOk);
    // A missing folder is no error: the result is an empty array and the exit status stays
    // kExitOk.
    EXPECT_EQ(out.str(), "[]\n");
}

TEST_F(StatsCommandTest, NoHistoryIsAnEmptyList) {
    fs::remove_all(tmp / "LOGFILES");
    language(1);
    ASSERT_EQ(run({"--stats"}), kExitOk);
    // With no rows to widen them, the columns shrink to their headings, two spaces apart.
    EXPECT_EQ(out.str(), "Date  Download (Mb)  Upload (Mb)  Average download (Kb/s)  Average upload (Kb/s)\n");
}

TEST_F(StatsCommandTest, BadDatesAndEmptyRangesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string error;
    };
    // 20230229 has the right form but 2023 is no leap year, so it is refused like a malformed
    // date. 20240304 is a real day without a file, which gets a different message, with the day
    // written as DD/MM/YYYY.
    const std::vector<Case> cases = {
        {{"--stats", "2024-03-02"}, kExitUsage, "--stats: '2024-03-02' is not a date: give the day as YYYYMMDD\n"},
        {{"--stats", "20230229"}, kExitUsage, "--stats: '20230229' is not a date: give the day as YYYYMMDD\n"},
        {{"--stats", "20240304"},
         kExitUsage,
         "--stats: no traffic was saved on 04/03/2024 (no " + (tmp / "LOGFILES" / "20240304.LOG").string() + ")\n"},
        {{"--export", "20240301", "tomorrow"},
         kExitUsage,
         "--export: 'tomorrow' is not a date: give the days as YYYYMMDD\n"},
        {{"--export", "20240302", "20240301"},
         kExitUsage,
         "--export: the range 02/03/2024 to 01/03/2024 is empty: give the earlier day first\n"},
        {{"--export", "20250101", "20250131"},
         kExitUsage,
         "--export: no traffic was saved from 01/01/2025 to 31/01/2025\n"},
        {{"--stats", "20240301", "20240302"}, kExitUsage, "quibnetd: unexpected argument '20240302' after --stats\n"},
        {{"--export", "20240301"}, kExitUsage, "quibnetd: --export needs FIRST LAST\n"},
        {{"--export", "20240301", "20240302", "--json"}, kExitUsage, "quibnetd: unknown option '--json'\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.args), c.status) << c.args.at(1);
        // Only the start is compared, so further text may follow the message.
        EXPECT_THAT(err.str(), StartsWith(c.error));
        EXPECT_EQ(out.str(), "");
    }
    // A refused export must fail before it creates the output folder.
    EXPECT_FALSE(fs::exists(tmp / "EXPORTS"));
}

TEST_F(StatsCommandTest, ExportWritesTheRangeNewestDayFirstAndPrintsThePaths) {
    ASSERT_EQ(run({"--export", "20240229", "20240302"}), kExitOk) << err.str();
    std::istringstream printed(out.str());
    std::string csv, workbook, extra;
    std::getline(printed, csv);
    std::getline(printed, workbook);
    // Exactly two lines are printed, the CSV path and then the workbook path.
    EXPECT_FALSE(std::getline(printed, extra));
    EXPECT_EQ(fs::path(csv).parent_path(), tmp / "EXPORTS");
    EXPECT_TRUE(csv.ends_with(".CSV")) << csv;
    // Both files share one name and differ only in the extension.
    EXPECT_EQ(fs::path(workbook).replace_extension(".CSV"), fs::path(csv));
    EXPECT_TRUE(fs::is_regular_file(workbook));
    const std::string text = test::readFile(csv);
    // Both ends of the range count: 29 February, 1 March and 2 March give 3 * 24 rows plus the
    // heading, 73 lines.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 3 * 24);
    EXPECT_THAT(text, StartsWith("JOUR;HEURE;DOWNLOAD;UPLOAD\r\n20240302;0;3600;100\r\n"));
    // Days run newest first but the hours within a day run upwards, so hour 23 of the 2nd is
    // followed by hour 0 of the 1st.
    EXPECT_THAT(text, HasSubstr("\r\n20240302;23;3600;123\r\n20240301;0;0;0\r\n"));
    EXPECT_TRUE(text.ends_with("\r\n20240229;23;0;0\r\n"));
    // Again at once: a file pair of its own.
    ASSERT_EQ(run({"--export", "20240229", "20240302"}), kExitOk);
    EXPECT_NE(out.str().substr(0, out.str().find('\n')), csv);
    // Two exports of two files each: the second run replaced nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "EXPORTS"), fs::directory_iterator()), 4);
}

}  // namespace
}  // namespace quibnet
