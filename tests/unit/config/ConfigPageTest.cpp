// The configuration pages' load and save rules, without a window: which control edits which
// key, a missing key showing its default, the bandwidth arithmetic, restore defaults, the RAS
// entry choice and its router/LAN keys, the language list, passwords, and the fields refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ProfileStore.h"
#include "base/SecretSettings.h"
#include "base/SettingsKeys.h"
#include "config/ConfigPage.h"
#include "config/LookPage.h"
#include "config/MiscPage.h"
#include "config/NetPage.h"
#include "config/RasPage.h"
#include "fakes/FakeSystemInfo.h"
#include "fakes/TestSupport.h"
#include "platform/Paths.h"

namespace quibnet::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// These are both the numbers stored under the language key and the positions in the language list.
constexpr int kFrench = 0;
constexpr int kEnglish = 1;

// Every byte is the same fixed value, so no key has to be created or read from disk for the tests.
std::shared_ptr<const SecretKey> testKey() {
    auto key = std::make_shared<SecretKey>();
    key->bytes.fill(7);
    return key;
}

// Loads and saves go through a PageEnv built anew for each call, so a test can change osFamily1 or
// the fake system between two calls and the next one sees it.
class ConfigPageTest : public ::testing::Test {
protected:
    std::filesystem::path ini() const { return dir.path() / kSettingsFileName; }
    // The result holds plain pointers to the fixture's members, so it must not outlive the test. A
    // test needing another secrets object changes its own copy.
    PageEnv env() {
        PageEnv e;
        e.settingsIni = ini();
        e.secrets = &secrets;
        e.osFamily1 = osFamily1;
        e.system = &system;
        e.autostartFile = dir.path() / "config" / "autostart" / "quibnet.desktop";
        e.executable = "/usr/bin/quibnet";
        return e;
    }
    // The fallback text tells a key that is absent from one stored empty, a difference several
    // tests rely on. It reads the file's text directly, without the defaults a page would show.
    std::string raw(const keys::Key& key) const { return profile::readString(ini(), key.section, key.name, "<none>"); }
    // A failed ASSERT here leaves only this helper. The calling test is marked as failed but goes
    // on.
    void put(const keys::Key& key, const std::string& value) { ASSERT_TRUE(keys::write(ini(), key, value)); }
    PageValues load(PageId id) { return loadPage(pageTable(id), env()); }
    SaveReport save(PageId id, const PageValues& values) { return savePage(pageTable(id), values, env()); }

    // This must stay declared before secrets: members are initialised in this order, and the
    // initialiser of secrets calls ini(), which reads dir.
    test::TempDir dir;
    SecretSettings secrets{ini(), testKey()};
    test::FakeSystemInfo system;
    // Passed into each PageEnv. It decides whether the transparency and the NetBIOS setting can be
    // stored.
    bool osFamily1 = true;
};

// ---- Every control and its key ----

TEST_F(ConfigPageTest, EveryTextControlShowsItsKeyAndSavesWhatIsTyped) {
    // Each text field of every page: the stored value shows, a typed one is written to that key
    // and to no other field's key.
    for (const PageTable& table : pageTables()) {
        for (const Field& field : table.fields) {
            // Passwords, lists, check boxes and sliders hold their state elsewhere in PageValues
            // or follow other save rules, so other tests cover them.
            if (field.kind != FieldKind::Text && field.kind != FieldKind::File && field.kind != FieldKind::Colour) {
                continue;
            }
            // Names the page and the control in a failure. The number alone is not enough, since
            // pages reuse numbers.
            SCOPED_TRACE(std::string(table.tabCaption) + " " + std::to_string(field.control));
            // Values every rule takes: a number that is a colour, a delay, a port-less host and a
            // part of a web address all at once is not possible, so each rule gets its own.
            std::string stored = "stored-" + std::to_string(field.control);
            std::string typed = "typed-" + std::to_string(field.control);
            // The control number serves as the value: 1031 is stored and 1032 typed, both within
            // the delay range and the colour range.
            if (field.rule == Rule::Number || field.rule == Rule::Colour) {
                stored = std::to_string(field.control);
                typed = std::to_string(field.control + 1);
            } else if (field.rule == Rule::WebAddress || field.rule == Rule::WebAddressOrEmpty) {
                stored = "https://stored.example/" + std::to_string(field.control);
                typed = "http://127.0.0.1:8080/" + std::to_string(field.control);
            } else if (field.rule == Rule::Program) {
                // This rule looks at the disk, so both values must be programs that exist and can
                // be executed.
                stored = "/bin/true";
                typed = "/bin/false";
            }
            put(field.key, stored);
            // Loaded after the key is written, because the page takes its values from the file at
            // this moment only.
            PageValues values = load(table.id);
            EXPECT_EQ(values.texts.at(field.control), stored);
            values.texts[field.control] = typed;
            // The check covers the whole page, so the values typed for its earlier fields and the
            // defaults of the later ones must pass as well. No value returned means nothing was
            // refused.
            ASSERT_EQ(checkPage(table, values), std::nullopt);
            EXPECT_TRUE(save(table.id, values).ok());
            EXPECT_EQ(keys::readText(ini(), field.key), typed);
        }
    }
}

TEST_F(ConfigPageTest, AMissingKeyShowsItsDefault) {
    // The page belongs to the key of each case: 1170 is a slider on the Look page and a list on
    // the Dns page, and 1033 is a text on both Net and Misc.
    struct Case {
        PageId page;
        int control;
        std::string text;
    };
    const std::vector<Case> texts = {
        {PageId::Ftp, 1038, "/myip"},
        {PageId::Ftp, 1039, "myip.html"},
        {PageId::Ftp, 1040, "Owner"},
        {PageId::Ftp, 1035, ""},
        {PageId::Ras, 1202, "https://ipv4.icanhazip.com"},
        {PageId::Dns, 1207, "https://members.dyndns.org"},
        {PageId::NoIp, 1208, "https://dynupdate.no-ip.com"},
        {PageId::Look, 1051, "-1"},
        {PageId::Look, 1056, "-1"},
        {PageId::Misc, 1031, "0"},
        {PageId::Misc, 1209, "whois.ripe.net"},
        {PageId::Misc, 1210, ""},
    };
    // No test line has written a setting before this, so what shows can only be the default.
    for (const Case& c : texts) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(load(c.page).texts.at(c.control), c.text);
    }
    EXPECT_EQ(load(PageId::Look).sliders.at(1170), 200);
    const PageValues misc = load(PageId::Misc);
    EXPECT_TRUE(misc.checks.at(1163));   // SPLASHWINDOW
    EXPECT_TRUE(misc.checks.at(1164));   // TRAFFICWINDOW
    EXPECT_FALSE(misc.checks.at(1109));  // WINSTART
    // A missing language means English, whereas a stored number outside the list selects French,
    // as the language test further down shows.
    EXPECT_EQ(misc.selections.at(1089), kEnglish);
    EXPECT_EQ(misc.selections.at(1127), 0);
    // This default holds for the first platform family, which the fixture sets. On the other
    // family the box loads unchecked.
    EXPECT_TRUE(load(PageId::Ras).checks.at(kNoNetBiosCheck));
    EXPECT_EQ(load(PageId::Ras).selections.at(1201), 0) << "RAS/BACKEND auto";
    EXPECT_EQ(load(PageId::Smtp).selections.at(1204), 0);
    EXPECT_EQ(load(PageId::Dns).selections.at(1168), 0);
}

TEST_F(ConfigPageTest, TheWholeFirstRunWritesNoColourOrNumberItCannotReadBack) {
    // The wizard saves every page of an empty file: what it writes must read back as the
    // defaults did (an empty colour would read as 0, black).
    for (const PageTable& table : pageTables()) {
        const PageValues values = load(table.id);
        ASSERT_EQ(checkPage(table, values), std::nullopt) << table.tabCaption;
        ASSERT_TRUE(save(table.id, values).ok()) << table.tabCaption;
    }
    // -1 is the stored form of the default colour, distinct from 0, which is a real colour.
    for (const keys::Key& key : {keys::kColorsButtonsBackground, keys::kColorsZonesText}) {
        EXPECT_EQ(keys::readNumber(ini(), key), -1);
    }
    EXPECT_EQ(keys::readNumber(ini(), keys::kColorsTransparency), 200);
    // These are the fourth and the first entry of the bandwidth lists: 4 x 16384 is 65536 bytes
    // per second, and 1 x 16384 is 16384.
    EXPECT_EQ(keys::readNumber(ini(), keys::kPerfsDownBandwidth), 65536);
    EXPECT_EQ(keys::readNumber(ini(), keys::kPerfsUpBandwidth), 16384);
    // Router/LAN set to 1 and an empty entry name belong together: no dial-up entry has been
    // chosen.
    EXPECT_EQ(raw(keys::kNetworkRouterLan), "1");
    EXPECT_EQ(raw(keys::kRasSelected), "");
    EXPECT_EQ(raw(keys::kMiscLanguage), "1");
    EXPECT_EQ(raw(keys::kMiscSplashWindow), "1");
    EXPECT_EQ(raw(keys::kRasBackend), "auto");
    EXPECT_EQ(raw(keys::kConfigDir), "/myip");
    EXPECT_EQ(raw(keys::kRasPassword), "<none>") << "an untouched password is not written";
}

TEST_F(ConfigPageTest, ListsAndCheckBoxesStoreTheirIndexAndState) {
    struct Case {
        PageId page;
        int control;
        keys::Key key;
        int stored;
        int chosen;
    };
    // The chosen index differs from the stored one in each row, so a save that wrote nothing would
    // be noticed.
    const std::vector<Case> lists = {
        {PageId::Dns, 1168, keys::kDnsWildcard, 2, 1},       {PageId::Dns, 1169, keys::kDnsBackMx, 1, 0},
        {PageId::Dns, 1170, keys::kDnsOffline, 0, 1},        {PageId::Misc, 1127, keys::kMiscAction, 2, 1},
        {PageId::Misc, 1166, keys::kMiscOffReason, 3, 2},    {PageId::Smtp, 1204, keys::kEmailSecurity, 1, 2},
        {PageId::Ftp, 1203, keys::kConfigFtpSecurity, 2, 0},
    };
    for (const Case& c : lists) {
        SCOPED_TRACE(c.control);
        put(c.key, std::to_string(c.stored));
        PageValues values = load(c.page);
        EXPECT_EQ(values.selections.at(c.control), c.stored);
        values.selections[c.control] = c.chosen;
        ASSERT_TRUE(save(c.page, values).ok());
        EXPECT_EQ(raw(c.key), std::to_string(c.chosen));
    }
    // A number the list has no entry for selects nothing, and saving leaves it alone.
    put(keys::kDnsWildcard, "9");
    PageValues dns = load(PageId::Dns);
    // -1 marks a list with nothing selected. The save skips such a list, so a value set by hand is
    // not replaced by a guess.
    EXPECT_EQ(dns.selections.at(1168), -1);
    ASSERT_TRUE(save(PageId::Dns, dns).ok());
    EXPECT_EQ(raw(keys::kDnsWildcard), "9");

    struct Check {
        PageId page;
        int control;
        keys::Key key;
    };
    for (const Check& c :
         {Check{PageId::Misc, 1165, keys::kMiscOffNetwork}, Check{PageId::Misc, 1110, keys::kMiscAtomicTime},
          Check{PageId::Misc, 1163, keys::kMiscSplashWindow}}) {
        SCOPED_TRACE(c.control);
        // Both states are written out. The splash window is on by default, so turning it off must
        // store 0; leaving the key out would bring it back on.
        for (const bool on : {true, false}) {
            PageValues values = load(c.page);
            values.checks[c.control] = on;
            ASSERT_TRUE(save(c.page, values).ok());
            EXPECT_EQ(raw(c.key), on ? "1" : "0");
            EXPECT_EQ(load(c.page).checks.at(c.control), on);
        }
    }
}

TEST_F(ConfigPageTest, TheDialUpServiceListStoresItsValueAndKeepsOneItDoesNotKnow) {
    // Unlike the other lists, this one stores a word, so what is saved depends neither on the
    // position nor on the language shown.
    const Field& backend = *findField(pageTable(PageId::Ras), 1201);
    PageValues values = load(PageId::Ras);
    EXPECT_THAT(listTexts(backend, values, kFrench), ElementsAre("Automatique", "NetworkManager", "pppd"));
    values.selections[1201] = 2;
    ASSERT_TRUE(save(PageId::Ras, values).ok());
    EXPECT_EQ(raw(keys::kRasBackend), "pppd");

    put(keys::kRasBackend, " NetworkManager ");  // as the dial-up layer's factory takes it
    // Blanks around the stored word are ignored when it is matched, so this selects the second
    // entry.
    EXPECT_EQ(load(PageId::Ras).selections.at(1201), 1);
    put(keys::kRasBackend, "ofono");
    values = load(PageId::Ras);
    // The unknown word is added as a fourth entry, at index 3, after the three built-in ones. With
    // that entry selected, the save writes the same word back.
    EXPECT_THAT(listTexts(backend, values, kEnglish), ElementsAre("Automatic", "NetworkManager", "pppd", "ofono"));
    EXPECT_EQ(values.selections.at(1201), 3);
    ASSERT_TRUE(save(PageId::Ras, values).ok());
    EXPECT_EQ(raw(keys::kRasBackend), "ofono");
}

// ---- Net page ----

TEST_F(ConfigPageTest, BandwidthListsCountInSteppedBytesPerSecond) {
    // One step is 16384 bytes per second, which is 16384 x 8 / 1024 = 128 kbits/s. Entry n stands
    // for n + 1 steps, so the 32 entries run from 128 to 4096.
    EXPECT_EQ(bandwidthText(0), "128 kbits/s");
    EXPECT_EQ(bandwidthText(31), "4096 kbits/s");
    struct Case {
        int stored, index;
    };
    // The index is the number of whole steps less one. 100000 holds 6 steps and gives 5, while
    // 16383 holds none and gives -1. 540672 is 33 steps, one more than the list has, so it also
    // gives -1.
    for (const Case c : {Case{16384, 0}, Case{65536, 3}, Case{163840, 9}, Case{524288, 31}, Case{100000, 5},
                         Case{16383, -1}, Case{0, -1}, Case{540672, -1}, Case{-16384, -1}}) {
        EXPECT_EQ(bandwidthIndex(c.stored), c.index) << c.stored;
    }
    // The inverse of the index: 10 steps of 16384 for entry 9 make 163840.
    EXPECT_EQ(bandwidthBytes(0), 16384);
    EXPECT_EQ(bandwidthBytes(9), 163840);

    // The defaults select 512 and 128 kbit/s; the tenth entry (1280 kbit/s) stores 163840.
    PageValues net = load(PageId::Net);
    EXPECT_EQ(net.selections.at(1107), 3);
    EXPECT_EQ(net.selections.at(1108), 0);
    EXPECT_EQ(listTexts(*findField(pageTable(PageId::Net), 1107), net, kEnglish)[3], "512 kbits/s");
    net.selections[1107] = 9;
    ASSERT_TRUE(save(PageId::Net, net).ok());
    EXPECT_EQ(raw(keys::kPerfsDownBandwidth), "163840");
    // The upload list was not touched, so its default is written as it was shown.
    EXPECT_EQ(raw(keys::kPerfsUpBandwidth), "16384");

    // A line faster than the list (a hand-set value) stays as it is when the page is saved.
    put(keys::kPerfsDownBandwidth, "12500000");
    net = load(PageId::Net);
    // 12500000 is far above the last entry's 524288, so nothing is selected and the save has no
    // index to turn into bytes.
    EXPECT_EQ(net.selections.at(1107), -1);
    ASSERT_TRUE(save(PageId::Net, net).ok());
    EXPECT_EQ(raw(keys::kPerfsDownBandwidth), "12500000");
}

// ---- Look page ----

TEST_F(ConfigPageTest, RestoreDefaultsGivesTheBuiltInLookAndKeepsTheSlider) {
    put(keys::kColorsButtonsBackground, "255");
    put(keys::kColorsZonesText, "65280");
    put(keys::kMiscBitmap, "/tmp/tile.bmp");
    put(keys::kColorsTransparency, "120");
    PageValues look = load(PageId::Look);
    // Only the values in memory change here. The file keeps the old look until the save, so
    // closing the page without saving undoes it.
    restoreDefaultLook(look);
    ASSERT_TRUE(save(PageId::Look, look).ok());
    // Two of the six colours were set above and four had no key at all. All six must end as an
    // explicit -1.
    for (const keys::Key& key : {keys::kColorsButtonsBackground, keys::kColorsButtonsText, keys::kColorsListsBackground,
                                 keys::kColorsListsText, keys::kColorsZonesBackground, keys::kColorsZonesText}) {
        EXPECT_EQ(raw(key), "-1") << key.name;
    }
    EXPECT_EQ(raw(keys::kMiscBitmap), "");
    // The slider was loaded as 120 and is saved as 120. The default would have been 200.
    EXPECT_EQ(raw(keys::kColorsTransparency), "120");
}

TEST_F(ConfigPageTest, AChosenColourIsStoredRedInTheLowByte) {
    // The value is red + 256 x green + 65536 x blue, so full green gives 255 x 256 = 65280 and
    // full blue 255 x 65536 = 16711680.
    EXPECT_EQ(colourValueOf(255, 0, 0), 255u);
    EXPECT_EQ(colourValueOf(0, 255, 0), 65280u);
    EXPECT_EQ(colourValueOf(0, 0, 255), 16711680u);
    // Three different parts show the order: blue 56 comes first in the hexadecimal number and red
    // 12 last.
    EXPECT_EQ(colourValueOf(0x12, 0x34, 0x56), 0x563412u);
    EXPECT_EQ(colourValueOf(0, 0, 0), 0u) << "the chooser starts from black";
}

TEST_F(ConfigPageTest, TransparencyShowsItsValueAndWhileMovingItsPercent) {
    EXPECT_EQ(transparencyText(200, false, kEnglish), "Traffic window transparency : 200");
    // The percentage is a share of 255, not of 100: 200 x 100 / 255 is about 78.4, shown as 78.
    // The second argument says whether the slider is being moved.
    EXPECT_EQ(transparencyText(200, true, kEnglish), "Traffic window transparency : 200 (78%)");
    EXPECT_EQ(transparencyText(255, true, kFrench), "Transparence fenêtre trafic : 255 (100%)");
    EXPECT_EQ(transparencyText(0, true, kFrench), "Transparence fenêtre trafic : 0 (0%)");
}

TEST_F(ConfigPageTest, OnAnotherPlatformFamilyTheLookPageNeverWritesTransparency) {
    osFamily1 = false;
    put(keys::kColorsTransparency, "150");
    PageValues look = load(PageId::Look);
    look.sliders[1170] = 30;
    ASSERT_TRUE(save(PageId::Look, look).ok());
    EXPECT_EQ(raw(keys::kColorsTransparency), "150");
    // The same loaded values are saved again, and now 30 is stored. The family given at the time
    // of the save decides, not the one at the load.
    osFamily1 = true;
    ASSERT_TRUE(save(PageId::Look, look).ok());
    EXPECT_EQ(raw(keys::kColorsTransparency), "30");
}

// ---- RAS page ----

class RasPageTest : public ConfigPageTest {
protected:
    void SetUp() override {
        // The interface numbers are 1, 2 and 3 while the list positions are 0, 1 and 2, so a
        // mix-up of the two shows in the tests. A missing speed or MTU is left without a value,
        // not set to zero.
        system.adapterList = {AdapterInfo{"lo", 1, std::nullopt, 65536u, "lo"},
                              AdapterInfo{"eth0 (e1000e)", 2, 1'000'000'000ULL, 1500u, "eth0"},
                              AdapterInfo{"wlan0 (iwlwifi)", 3, std::nullopt, std::nullopt, "wlan0"}};
    }
};

TEST_F(RasPageTest, TheStoredEntryStandsUntilTheDialUpLayerAnswers) {
    // Only the entry's name is stored here. The page has to show it before anything is known about
    // which entries exist.
    put(keys::kRasSelected, "My ISP");
    PageValues ras = load(PageId::Ras);
    const Field& list = *findField(pageTable(PageId::Ras), kEntryList);
    // This flag stays false until a listing succeeds, so the page can tell "not answered yet" from
    // "no entries".
    EXPECT_FALSE(ras.entriesListed);
    EXPECT_THAT(listTexts(list, ras, kEnglish), ElementsAre("Router / LAN connection", "My ISP"));
    EXPECT_EQ(selectedEntryName(ras), "My ISP");
    EXPECT_FALSE(routerLanSelected(ras));

    // Saved before the answer: nothing changes.
    ASSERT_TRUE(save(PageId::Ras, ras).ok());
    EXPECT_EQ(raw(keys::kRasSelected), "My ISP");
    // An entry is selected, so the save stores the router/LAN key as 0 to go with it.
    EXPECT_EQ(raw(keys::kNetworkRouterLan), "0");

    // A failed listing says nothing about what exists.
    showListedEntries(ras, Error{"the bus did not answer", 110});
    // If the failure were taken as an empty list, the entry would seem gone, router/LAN would be
    // selected, and the next save would erase the user's choice.
    EXPECT_EQ(selectedEntryName(ras), "My ISP");

    showListedEntries(ras, std::vector<std::string>{"Other", "My ISP"});
    EXPECT_TRUE(ras.entriesListed);
    EXPECT_THAT(listTexts(list, ras, kFrench), ElementsAre("Routeur / Connexion LAN", "Other", "My ISP"));
    // The selection follows the name, not the position: "My ISP" was at 1 and moves to 2, because
    // "Other" is now listed before it.
    EXPECT_EQ(ras.selections.at(kEntryList), 2);
}

TEST_F(RasPageTest, AnEntryThatIsGoneSelectsRouterLanAndSavingSaysSo) {
    put(keys::kRasSelected, "Old ISP");
    put(keys::kNetworkNicIndex, "2");
    put(keys::kNetworkRouterLan, "0");
    PageValues ras = load(PageId::Ras);
    // The answer succeeded and lacks the stored name, so the entry really is gone. Only then does
    // the selection fall back to router/LAN.
    showListedEntries(ras, std::vector<std::string>{"My ISP"});
    EXPECT_EQ(ras.selections.at(kEntryList), kRouterLanEntry);
    EXPECT_TRUE(routerLanSelected(ras));
    // Interface number 2 is the second in the list, at position 1. The file stores the number, the
    // page the position.
    EXPECT_EQ(ras.selections.at(kAdapterList), 1) << "the interface of NICINDEX 2";
    ras.checks[kIpByHttpCheck] = true;
    ASSERT_TRUE(save(PageId::Ras, ras).ok());
    // Router/LAN has no name of its own: it is stored as an empty entry name together with the
    // flag set to 1.
    EXPECT_EQ(raw(keys::kRasSelected), "");
    EXPECT_EQ(raw(keys::kNetworkRouterLan), "1");
    EXPECT_EQ(raw(keys::kNetworkNicIndex), "2");
    // What is stored is the short interface name, not the longer text with the driver that the
    // list shows.
    EXPECT_EQ(raw(keys::kNetworkNicDesc), "eth0");
    EXPECT_EQ(raw(keys::kNetworkIpByHttp), "1");
    EXPECT_EQ(raw(keys::kNetworkNoNetBiosStats), "1");
}

TEST_F(RasPageTest, ChoosingAnEntryWritesItAndLeavesTheRouterLanKeys) {
    put(keys::kNetworkNicIndex, "3");
    put(keys::kNetworkNicDesc, "wlan0");
    put(keys::kNetworkNoNetBiosStats, "0");
    put(keys::kNetworkIpByHttp, "1");
    put(keys::kNetworkMyIpUrl, "not an address");  // disabled with the entry: neither checked nor written
    PageValues ras = load(PageId::Ras);
    // No entry name is stored, so the page starts on router/LAN. Choosing an entry below is a real
    // change.
    EXPECT_TRUE(routerLanSelected(ras));
    showListedEntries(ras, std::vector<std::string>{"My ISP", "Backup ISP"});
    // Position 0 is router/LAN, so the second dial-up entry is at 2.
    ras.selections[kEntryList] = 2;
    // This and the box below are set to differ from the file on purpose: if they were written, the
    // interface number would become 1 and the NetBIOS key 1.
    ras.selections[kAdapterList] = 0;
    ras.checks[kNoNetBiosCheck] = true;
    ras.texts[1026] = "jdoe";
    EXPECT_FALSE(routerLanSelected(ras));
    EXPECT_FALSE(noNetBiosEnabled(ras, true));
    // The stored web address would be refused by its rule, so passing here shows that fields the
    // selection disables are left out of the check.
    ASSERT_EQ(checkPage(pageTable(PageId::Ras), ras), std::nullopt);
    ASSERT_TRUE(save(PageId::Ras, ras).ok());
    EXPECT_EQ(raw(keys::kRasSelected), "Backup ISP");
    EXPECT_EQ(raw(keys::kNetworkRouterLan), "0");
    // This key is the exception among the router/LAN settings: choosing an entry resets it to 0,
    // while the interface, NetBIOS and web address keys keep their values.
    EXPECT_EQ(raw(keys::kNetworkIpByHttp), "0");
    EXPECT_EQ(raw(keys::kNetworkNicIndex), "3");
    EXPECT_EQ(raw(keys::kNetworkNicDesc), "wlan0");
    EXPECT_EQ(raw(keys::kNetworkNoNetBiosStats), "0");
    EXPECT_EQ(raw(keys::kNetworkMyIpUrl), "not an address");
    // Fields that do not depend on router/LAN are saved as usual.
    EXPECT_EQ(raw(keys::kRasLogin), "jdoe");
}

TEST_F(RasPageTest, NetBiosCheckBoxFollowsTheSelectionAndThePlatformFamily) {
    put(keys::kNetworkNoNetBiosStats, "1");
    // The order matters: the first pass leaves the key at 1, so the second one shows that the
    // other family loads the box unchecked although 1 is stored.
    for (const bool family1 : {true, false}) {
        SCOPED_TRACE(family1);
        osFamily1 = family1;
        PageValues ras = load(PageId::Ras);
        EXPECT_EQ(ras.checks.at(kNoNetBiosCheck), family1);
        // The box is usable only when router/LAN is selected and the family is the first. Here
        // router/LAN is selected in both passes, so the family decides.
        EXPECT_EQ(noNetBiosEnabled(ras, family1), family1);
        ras.checks[kNoNetBiosCheck] = true;  // even if it were checked, only family 1 stores 1
        ASSERT_TRUE(save(PageId::Ras, ras).ok());
        EXPECT_EQ(raw(keys::kNetworkNoNetBiosStats), family1 ? "1" : "0");
        EXPECT_EQ(raw(keys::kNetworkRouterLan), "1");
    }
}

TEST_F(RasPageTest, InterfacesAreListedWithTheirSpeedAndMtuOrUnknown) {
    const PageValues ras = load(PageId::Ras);
    EXPECT_THAT(listTexts(*findField(pageTable(PageId::Ras), kAdapterList), ras, kEnglish),
                ElementsAre("lo", "eth0 (e1000e)", "wlan0 (iwlwifi)"));
    EXPECT_EQ(ras.selections.at(kAdapterList), 0) << "NICINDEX 0 names none: the first";
    // Each interface gets one line, ended by a newline. The speed is held in bits per second and
    // shown in millions: 1,000,000,000 gives 1000 Mbps.
    EXPECT_EQ(adapterDetails(ras.adapters),
              "lo, speed : unknown, MTU : 65536\n"
              "eth0 (e1000e), speed : 1000 Mbps, MTU : 1500\n"
              "wlan0 (iwlwifi), speed : unknown, MTU : unknown\n");
    // A speed the kernel gives as all ones is no speed either.
    EXPECT_EQ(adapterDetails({AdapterInfo{"veth0", 9, 0xFFFFFFFFULL * 1000000ULL, 1500u, "veth0"}}),
              "veth0, speed : unknown, MTU : 1500\n");
    // A failed query gives an empty list with nothing selected, so the page still loads.
    system.adapterQueryFails = true;
    const PageValues none = load(PageId::Ras);
    EXPECT_TRUE(none.adapters.empty());
    EXPECT_EQ(none.selections.at(kAdapterList), -1);
    EXPECT_EQ(adapterDetails(none.adapters), "");
}

// ---- Misc page: language ----

TEST_F(ConfigPageTest, TheLanguageListSelectsFrenchForAnUnknownIndexAndWritesAtOnce) {
    struct Case {
        std::string stored;
        int entry;
        std::string saved;
    };
    // 7 and -3 are outside the list. Both select entry 0, and the save then stores 0. The other
    // lists select nothing in this case and leave the number alone.
    for (const Case& c : {Case{"0", 0, "0"}, Case{"1", 1, "1"}, Case{"7", 0, "0"}, Case{"-3", 0, "0"}}) {
        SCOPED_TRACE(c.stored);
        put(keys::kMiscLanguage, c.stored);
        const PageValues misc = load(PageId::Misc);
        EXPECT_EQ(misc.selections.at(1089), c.entry);
        ASSERT_TRUE(save(PageId::Misc, misc).ok());
        EXPECT_EQ(raw(keys::kMiscLanguage), c.saved);
    }
    EXPECT_EQ(languageEntryFor(7), 0);
    // This writes the one key straight to the file, without saving the rest of the page.
    ASSERT_TRUE(writeLanguageNow(ini(), 0));
    EXPECT_EQ(raw(keys::kMiscLanguage), "0");
    ASSERT_TRUE(writeLanguageNow(ini(), -1));
    EXPECT_EQ(raw(keys::kMiscLanguage), "1") << "nothing selected: 1";
    EXPECT_THAT(listTexts(*findField(pageTable(PageId::Misc), 1089), load(PageId::Misc), kFrench),
                ElementsAre("Français", "English"));
    // The action list in both languages.
    const Field& action = *findField(pageTable(PageId::Misc), 1127);
    // Empty page values are enough here, because the texts of this list are fixed and depend on
    // the language alone.
    EXPECT_THAT(listTexts(action, {}, kFrench), ElementsAre("Délogger", "Redémarrer", "Eteindre"));
    EXPECT_THAT(listTexts(action, {}, kEnglish), ElementsAre("Logoff", "Reboot", "Power off"));
}

// ---- Passwords ----

TEST_F(ConfigPageTest, PasswordsAreNeverShownAndAnUntouchedOneStaysAsItWas) {
    // Written through the secrets object, so the file holds the protected form from the start.
    ASSERT_TRUE(secrets.WriteSecretSetting("CONFIG", "PWD", "ftp-secret"));
    const std::string before = raw(keys::kConfigPwd);
    PageValues ftp = load(PageId::Ftp);
    EXPECT_EQ(ftp.texts.at(1037), "");
    // The page learns that a password exists, but not what it is. The text stays empty so that the
    // password never reaches a control.
    EXPECT_EQ(ftp.passwordsStored.count(1037), 1u);
    ASSERT_TRUE(save(PageId::Ftp, ftp).ok());
    EXPECT_EQ(raw(keys::kConfigPwd), before) << "the same protected text, byte for byte";

    // Typed: written protected; typed empty: cleared.
    ftp.texts[1037] = "new-secret";
    // This set is what tells an edited field from an untouched one. An empty text alone cannot,
    // since a stored password also shows as empty.
    ftp.passwordsTyped.insert(1037);
    ASSERT_TRUE(save(PageId::Ftp, ftp).ok());
    EXPECT_TRUE(isProtectedValue(raw(keys::kConfigPwd)));
    EXPECT_EQ(secrets.ReadSecretSetting("CONFIG", "PWD"), "new-secret");
    // The control is still in the set of typed passwords from above, so the empty text now means
    // "clear it".
    ftp.texts[1037] = "";
    ASSERT_TRUE(save(PageId::Ftp, ftp).ok());
    // The key stays in the file with an empty value, and the next load counts it as no password
    // stored.
    EXPECT_EQ(raw(keys::kConfigPwd), "");
    EXPECT_EQ(load(PageId::Ftp).passwordsStored.count(1037), 0u);
}

TEST_F(ConfigPageTest, APasswordFoundInClearIsStoredProtectedAtTheNextSave) {
    // Written as plain text, past the secrets object, as a user editing the file would do.
    put(keys::kDnsPwd, "typed-by-hand");
    const PageValues dns = load(PageId::Dns);
    EXPECT_EQ(dns.texts.at(1042), "");
    // The field is untouched, yet this save does rewrite the key, because the stored value is not
    // protected. The password itself stays the same.
    ASSERT_TRUE(save(PageId::Dns, dns).ok());
    EXPECT_TRUE(isProtectedValue(raw(keys::kDnsPwd)));
    EXPECT_EQ(secrets.ReadSecretSetting("DNS", "PWD"), "typed-by-hand");
}

TEST_F(ConfigPageTest, APasswordThatCannotBeStoredIsSaidAndLeavesTheOldOne) {
    put(keys::kNoIpPwd, "old");
    // Without a key nothing can be protected. This object is used through a changed copy of the
    // environment, so the fixture's own one is not affected.
    SecretSettings keyless(ini(), nullptr);
    PageEnv e = env();
    e.secrets = &keyless;
    PageValues noIp = loadPage(pageTable(PageId::NoIp), e);
    noIp.texts[1134] = "new";
    noIp.passwordsTyped.insert(1134);
    const SaveReport report = savePage(pageTable(PageId::NoIp), noIp, e);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_THAT(report.problems[0], HasSubstr("No-IP password: the password could not be stored"));
    // The new password is not written in clear as a way out, and the old value is not cleared
    // either.
    EXPECT_EQ(raw(keys::kNoIpPwd), "old");

    // Longer than a settings read can give back protected: refused before anything is written.
    noIp.texts[1134] = std::string(kMaxProtectedPasswordBytes + 1, 'x');
    // One byte over the limit, which is 149, is enough. The check looks at the values alone and
    // writes nothing.
    const auto problem = checkPage(pageTable(PageId::NoIp), noIp);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->control, 1134);
    EXPECT_EQ(problem->message, "No-IP password: the password must not be longer than 149 bytes.");
}

// ---- Fields refused ----

TEST_F(ConfigPageTest, AFieldThatCannotBeUsedIsRefusedWithItsName) {
    struct Case {
        PageId page;
        int control;
        std::string text;
        int language;
        std::string message;  // empty: accepted
    };
    // What is accepted depends on the field as well as on the text: an empty SMTP server passes
    // but an empty WhoIs server does not. The number cases sit just past the limits, such as
    // 1000000 after 999999 and 16777216 after 16777215.
    const std::vector<Case> cases = {
        {PageId::Smtp, 1028, "mail.example.org:smtp", kEnglish,
         "SMTP server: enter a server as host or host:port, the port from 1 to 65535."},
        {PageId::Smtp, 1028, "mail.example.org:70000", kFrench,
         "Serveur SMTP (émission mails) : indiquez un serveur sous la forme hôte ou hôte:port, le port de 1 à 65535."},
        {PageId::Smtp, 1028, "mail.example.org:587", kEnglish, ""},
        {PageId::Smtp, 1028, "[2001:db8::1]:25", kEnglish, ""},
        {PageId::Smtp, 1028, "", kEnglish, ""},
        {PageId::Ftp, 1035, "ftp example.org", kEnglish,
         "FTP host to connect: enter a server as host or host:port, the port from 1 to 65535."},
        {PageId::Misc, 1209, "", kEnglish,
         "WhoIs server: enter a server as host or host:port, the port from 1 to 65535."},
        {PageId::Ras, 1202, "ftp://127.0.0.1/ip", kEnglish,
         "Web page giving my IP address: enter an address starting with http:// or https://."},
        {PageId::Ras, 1202, "HTTP://127.0.0.1:8080/ip", kEnglish, ""},
        {PageId::Dns, 1207, "members.dyndns.org", kEnglish,
         "Update service address: enter an address starting with http:// or https://."},
        {PageId::Misc, 1210, "", kEnglish, ""},
        {PageId::Misc, 1211, "https://", kEnglish,
         "Quibnet web site: enter an address starting with http:// or https://."},
        {PageId::Misc, 1049, (dir / "notes.txt").string(), kEnglish,
         "Program to launch at connection: this file does not exist or is not an executable program."},
        {PageId::Misc, 1049, "/bin/true", kEnglish, ""},
        {PageId::Misc, 1031, "12abc", kFrench,
         "Tempo avant tentative connexion : indiquez un nombre entier de 0 à 999999."},
        {PageId::Misc, 1032, "1000000", kEnglish,
         "Scheduled disconnection (in min.): enter a whole number from 0 to 999999."},
        {PageId::Misc, 1033, "90", kEnglish, ""},
        {PageId::Look, 1051, "16777216", kEnglish,
         "Buttons background color: enter -1 (default color) or a color from 0 to 16777215."},
        {PageId::Look, 1054, "", kEnglish, "Lists text color: enter -1 (default color) or a color from 0 to 16777215."},
        {PageId::Look, 1054, "16777215", kEnglish, ""},
    };
    // The file has to exist, so that the refusal comes from its not being executable and not from
    // its absence.
    test::writeFile(dir / "notes.txt", "not a program");  // mode 0644: no one may execute it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Stored before the load, because checkPage is given only the table and the loaded values,
        // and its messages must come out in this language.
        put(keys::kMiscLanguage, std::to_string(c.language));
        PageValues values = load(c.page);
        // Only this field changes and the others keep their loaded values, so a problem reported
        // must name this control.
        values.texts[c.control] = c.text;
        const auto problem = checkPage(pageTable(c.page), values);
        if (c.message.empty()) {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            ASSERT_TRUE(problem);
            EXPECT_EQ(problem->control, c.control);
            EXPECT_EQ(problem->message, c.message);
        }
    }
}

TEST_F(ConfigPageTest, ALongValueIsSavedAsTheReadsGiveItBack) {
    PageValues net = load(PageId::Net);
    // Longer than a settings read gives back, which is 259 bytes.
    std::string bad(300, 'a');
    bad.replace(257, 3, "é");  // a two-byte letter across the 259th byte
    net.texts[1033] = bad;
    ASSERT_TRUE(save(PageId::Net, net).ok());
    const std::string stored = raw(keys::kNetworkBadIp);
    EXPECT_EQ(stored.size(), 259u);
    // The letter takes bytes 257 and 258, counted from 0, so the 259 bytes kept end right after it
    // and it stays whole.
    EXPECT_EQ(stored, bad.substr(0, 259));
    // The page shows what was stored, so saving it again would not shorten it further.
    EXPECT_EQ(load(PageId::Net).texts.at(1033), stored);
}

TEST_F(ConfigPageTest, AFileThatCannotBeWrittenIsSaid) {
    // A folder where the settings file should be: no write can replace it, root's neither.
    std::filesystem::create_directory(ini());
    PageValues net = load(PageId::Net);
    net.texts[1033] = "10.0.0.2";
    const SaveReport report = save(PageId::Net, net);
    // Must stop the test here on success, since the next line reads the first problem and there
    // would be none.
    ASSERT_FALSE(report.ok());
    // The whole message is compared. It names the file's path, so the user can tell which one
    // could not be written.
    EXPECT_EQ(report.problems[0], "The settings could not be written to " + ini().string());
}

}  // namespace
}  // namespace quibnet::config
