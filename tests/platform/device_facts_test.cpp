// Facts about this machine from the files Linux keeps them in, read from
// made-up machines: version numbers, os-release, locale names, procfs
// texts, a power-supply folder, the app's device identifier.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "atomic_file.h"
#include "device_facts.h"

namespace fs = std::filesystem;

namespace {

// Feeds ferro::DeviceFacts made-up input in place of this machine's own files: plain strings for
// identifiers, versions, os-release, locales and procfs texts, and a folder tree for the power
// supply. Since the source is passed in as an argument, the expected values can be worked out by
// hand. Input that says nothing useful has a fixed answer: 0 for a version, "en" for a language,
// -1 for memory or a battery level.
TEST(DeviceFacts, IdentifierIsStableKeyedAndHidesTheMachineId)
{
    const std::string machine = "4f1c2a9e0b5d4c7e8f9a0b1c2d3e4f50";
    std::string a = ferro::DeviceFacts::identifierFromMachineId(machine, "org.example.app");
    EXPECT_EQ(a, ferro::DeviceFacts::identifierFromMachineId(machine, "org.example.app"));
    EXPECT_NE(a, ferro::DeviceFacts::identifierFromMachineId(machine, "org.example.other"));
    // Only the first digit differs, 0 instead of 4, and that alone must change the identifier.
    EXPECT_NE(a, ferro::DeviceFacts::identifierFromMachineId("0" + machine.substr(1), "org.example.app"));
    // Upper-case version-4 UUID text.
    ASSERT_EQ(a.size(), 36u);
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes at 8, 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(a[i], '-');
        } else {
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(a[i])) || (a[i] >= 'A' && a[i] <= 'F')) << a;
        }
    }
    EXPECT_EQ(a[14], '4');
    // Index 19 opens the fourth group, where the UUID variant fixes the top two bits to 10,
    // leaving 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos) << a;
    std::string upperMachine = machine;
    // The identifier is upper-case, so the lower-case machine id has to be raised before the
    // search could find it.
    std::transform(upperMachine.begin(), upperMachine.end(), upperMachine.begin(), ::toupper);
    EXPECT_EQ(a.find(upperMachine.substr(0, 8)), std::string::npos);
}

TEST(DeviceFacts, VersionNumbers)
{
    // The number is major * 10000 + minor * 100 + patch: "17.4.1" gives 170000 + 400 + 1. Parts
    // that are not usable numbers are dropped and the later ones move up, so "18.x.1" counts as
    // 18.1 and "2a.1" as 1. A fourth part is ignored.
    const std::vector<std::pair<const char *, std::int64_t>> rows = {
        {"18.2", 180200}, {"17.4.1", 170401}, {"18", 180000},   {"18.2.1.5", 180201},        {"18.x.1", 180100},
        {"", 0},          {"12", 120000},     {"..3..", 30000}, {"99999999999999999999", 0}, {"2a.1", 10000},
    };
    for (auto &[text, number] : rows) {
        EXPECT_EQ(ferro::DeviceFacts::versionNumber(text), number) << text;
    }
}

TEST(DeviceFacts, MachineFilesAndLocale)
{
    auto os = ferro::DeviceFacts::parseOsRelease(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID=\"12\"\n# comment\nID=debian\nHOME_URL='https://x/'\n"
        "ESCAPED=\"a\\\"b\"\n");
    EXPECT_EQ(os["NAME"], "Debian GNU/Linux");
    EXPECT_EQ(os["VERSION_ID"], "12");
    EXPECT_EQ(os["ID"], "debian");
    EXPECT_EQ(os["HOME_URL"], "https://x/");
    EXPECT_EQ(os["ESCAPED"], "a\"b");

    using V = std::vector<std::string>;
    // The encoding after the dot and the modifier after the @ are cut off and the underscore
    // becomes a hyphen. "C" and "POSIX" name no language, so they lead to the fallback.
    EXPECT_EQ(ferro::DeviceFacts::languageTag(V{"en_US.UTF-8", "en_US", "en", "C"}), "en-US");
    EXPECT_EQ(ferro::DeviceFacts::languageTag(V{"de_DE@euro", "de"}), "de-DE");
    EXPECT_EQ(ferro::DeviceFacts::languageTag(V{"C.UTF-8", "C"}), "en");
    EXPECT_EQ(ferro::DeviceFacts::languageTag(V{"POSIX"}), "en");
    EXPECT_EQ(ferro::DeviceFacts::languageTag(V{}), "en");

    // The second field counts resident pages: 250 pages of 4096 bytes are 1024000 bytes. The first
    // field, 1000, must not be used.
    EXPECT_EQ(ferro::DeviceFacts::residentBytes("1000 250 30 1 0 100 0\n", 4096), 250 * 4096);
    EXPECT_EQ(ferro::DeviceFacts::residentBytes("", 4096), -1);
    EXPECT_EQ(ferro::DeviceFacts::residentBytes("garbage", 4096), -1);

    EXPECT_TRUE(ferro::DeviceFacts::cpuinfoShowsHypervisor("processor\t: 0\nflags\t\t: fpu vme hypervisor lahf_lm\n"));
    // The word appears here only in the model name; it counts only as an entry of the flags line.
    EXPECT_FALSE(
        ferro::DeviceFacts::cpuinfoShowsHypervisor("flags\t\t: fpu vme lahf_lm\nmodel name: hypervisor-free\n"));
}

TEST(DeviceFacts, BatteryFromAPowerSupplyFolder)
{
    fs::path root = ferro::test::freshSandbox("ferro-power");
    auto supply = [&](const std::string &name, std::map<std::string, std::string> files) {
        for (auto &[f, v] : files) {
            fs::create_directories(root / name);
            // Sysfs values end in a newline, so the reader must cope with "57\n" as well.
            ASSERT_TRUE(ferro::writeFileAtomically((root / name / f).string(), v + "\n"));
        }
    };
    struct Row {
        const char *name;
        // Run only after the folder has been wiped, so a row that does nothing leaves no folder at
        // all.
        std::function<void()> make;
        double level;
        // Follows the status text: "Full" on the charger is not charging. It is independent of the
        // level, so a battery without a capacity reading can still be charging.
        bool charging;
    };
    const std::vector<Row> rows = {
        {"no folder", [] {}, -1.0, false},
        {"mains only",
         [&] {
             supply("AC", {{"type", "Mains"}, {"online", "1"}});
         },
         -1.0, false},
        {"discharging",
         [&] {
             supply("BAT0", {{"type", "Battery"}, {"capacity", "57"}, {"status", "Discharging"}});
         },
         0.57, false},
        {"charging",
         [&] {
             supply("BAT0", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Charging"}});
         },
         0.80, true},
        {"full on the charger",
         [&] {
             supply("BAT0", {{"type", "Battery"}, {"capacity", "100"}, {"status", "Full"}});
         },
         1.0, false},
        {"a mouse's battery is not the system's",
         [&] {
             supply("hidpp_battery_0",
                    {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}, {"status", "Charging"}});
         },
         -1.0, false},
        {"no capacity reading",
         [&] {
             supply("BAT1", {{"type", "Battery"}, {"status", "Charging"}});
         },
         -1.0, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Without this the BAT0 of an earlier row would still be there and answer for the mouse
        // row, which expects no battery.
        fs::remove_all(root);
        r.make();
        auto battery = ferro::DeviceFacts::readBattery(root.string());
        EXPECT_DOUBLE_EQ(battery.level, r.level);
        EXPECT_EQ(battery.charging, r.charging);
    }
    fs::remove_all(root);
}

} // namespace
