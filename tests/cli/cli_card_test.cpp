// velmux-cli's cards, send and eject as a script runs them: a FAT image mounted through FUSE as the
// card, read back after unmounting by mtools; UDisks2 as python-dbusmock's service on a private bus,
// which velmux-cli reaches as the system bus.
#include "cli_run.h"

#include "collection_tree.h"
#include "fat_card_test.h"
#include "fat_image.h"
#include "run_program.h"
#include "udisks_service.h"

#include "card/send_lock.h"
#include "card/volume.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace velmux_test;

// Muxes one DPG file per pair of name and version into the folder, and returns the full paths in
// the order of the pairs. The tests rely on that order: inputs[1] is the path of the second pair.
std::vector<std::string> dpg_files(const temp_dir& folder, const std::vector<std::pair<std::string, int>>& files)
{
    std::vector<std::string> paths;
    for (const auto& [name, version] : files) {
        paths.push_back(folder.file(name));
        mux_clip(paths.back(), version, VELMUX_TEST_DATA_DIR);
    }
    return paths;
}

// Puts the inputs first, then --to with the mount point of the image, then the extra options, so a
// test can add --dry-run, --fit or --player without repeating the rest. The destination is the
// card's top folder; a test that sends elsewhere writes its own arguments.
std::vector<std::string> send_arguments(const std::vector<std::string>& inputs, const fat_image& image,
                                        const std::vector<std::string>& more = {})
{
    std::vector<std::string> arguments{"send"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    arguments.insert(arguments.end(), {"--to", image.path().string()});
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The number is the card's size in KiB, chosen for what each test has to fill: 4096 leaves room
// for a few files, 1024 is too small for eleven version 4 files or for a minute of video, and 3072
// is a size that three converted videos can nearly fill.
class cli_send : public on_fat_card<4096> {};
class small_cli_send : public on_fat_card<1024> {};
class medium_cli_send : public on_fat_card<3072> {};
// fusefat tells 0 blocks of a FAT32 volume: its space is unknown, not none.
class fat32_cli_send : public on_fat_card<64 * 1024, 32> {
protected:
    void SetUp() override
    {
        // The base comes first, as it may skip the test itself. Its IsSkipped() is looked at
        // before fs::space, which throws when the path cannot be queried. A capacity other than 0
        // means that the case under test does not arise here, so the test is skipped rather than
        // failed.
        on_fat_card::SetUp();
        if (!IsSkipped() && fs::space(image.path()).capacity != 0) {
            GTEST_SKIP() << "this fusefat tells the space of a FAT32 volume";
        }
    }
};

// The card with UDisks2 (python-dbusmock's) on a private bus beside it.
template <unsigned kibibytes> class with_udisks : public on_fat_card<kibibytes> {
protected:
    void SetUp() override
    {
        // The base is set up first, and a skip from it keeps its own reason. The base depends on
        // the template parameter, so its members are reached through this->, without which the
        // compiler would not look them up there.
        on_fat_card<kibibytes>::SetUp();
        if (!this->IsSkipped() && !udisks.refusal().empty()) {
            GTEST_SKIP() << udisks.refusal();
        }
    }

    // Built after the base's members, so dir already exists when its path is taken, and destroyed
    // before them. A service that could not start does not fail here: it leaves its reason in
    // refusal(), which SetUp turns into a skip.
    udisks_service udisks{this->dir.path()};
};

// Starts with no card known to UDisks2, though the image is mounted; the test adds and removes it
// itself. cli_eject differs in that its set-up already adds the card.
class cli_cards : public with_udisks<4096> {};

// The card mounted by UDisks2: drive sdc, its block device sdc1.
class cli_eject : public with_udisks<1024> {
protected:
    void SetUp() override
    {
        with_udisks::SetUp();
        if (!IsSkipped()) {
            // Tells the service that drive sdc is mounted at the image's folder. A test skipped by
            // the set-up above gets no card, since there may be no service to add it to.
            udisks.add_card("sdc", image.path().string(), "CARD", "AAAA-0001");
        }
    }
};

// Runs cards --json against the private bus and gives back the parsed list. The exit code is
// checked with EXPECT, not ASSERT, because ASSERT returns without a value and so compiles only in
// a void function. Output that is not JSON throws in parse and ends the test.
nlohmann::json cards_json(const udisks_service& udisks, const std::vector<std::string>& folders = {})
{
    std::vector<std::string> arguments{"cards", "--json"};
    arguments.insert(arguments.end(), folders.begin(), folders.end());
    const auto result = run_cli(arguments, -1, {udisks.environment()});
    EXPECT_EQ(result.code, 0) << result.err;
    return nlohmann::json::parse(result.out);
}

TEST_F(cli_cards, aCardAppearsAndGoesAsUDisks2AddsAndRemovesIt)
{
    // This folder is what the player is recognised by: the card is later listed as "Moonshell 1"
    // with player_from "folder". Without such a folder a card is listed as "Moonshell 2" from
    // "default", as the next test shows.
    fs::create_directory(image.path() / "moonshl");

    // The image is mounted already, yet the list is empty: a mounted card counts only once UDisks2
    // tells of it or its folder is given as an argument.
    EXPECT_EQ(cards_json(udisks), nlohmann::json::array());
    const auto none = run_cli({"cards"}, -1, {udisks.environment()});
    EXPECT_EQ(none.out, "No cards found\n");

    udisks.add_card("sdb", image.path().string(), "NDSCARD", "1234-ABCD");
    const auto listed = cards_json(udisks);
    // An ASSERT, since listed[0] below must exist.
    ASSERT_EQ(listed.size(), 1U) << listed.dump();
    const auto& card = listed[0];
    EXPECT_EQ(card["label"], "NDSCARD");
    EXPECT_EQ(card["mount_point"], image.path().string());
    EXPECT_EQ(card["file_system"], "vfat");
    EXPECT_EQ(card["device"], "/dev/sdb1");
    EXPECT_EQ(card["uuid"], "1234-ABCD");
    EXPECT_EQ(card["player"], "Moonshell 1");
    EXPECT_EQ(card["player_from"], "folder");
    EXPECT_EQ(card["ejectable"], true);
    // The expected space is asked of the same mount, so no size is fixed in the test. The free
    // space is compared with available, what an ordinary process may use, and holds only while
    // nothing is written between the two queries.
    const auto space = fs::space(image.path());
    EXPECT_EQ(card["total_bytes"].get<std::uint64_t>(), space.capacity);
    EXPECT_EQ(card["free_bytes"].get<std::uint64_t>(), space.available);

    const auto table = run_cli({"cards"}, -1, {udisks.environment()});
    EXPECT_NE(table.out.find("NDSCARD  " + image.path().string() + "  vfat"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("Moonshell 1 (from its folder moonshl/)"), std::string::npos) << table.out;

    // A folder on a card found is that card, listed once.
    fs::create_directory(image.path() / "video");
    // The card is found twice here, by UDisks2 and through the folder given, so the size of 1
    // shows that the two are merged by card and not by path.
    EXPECT_EQ(cards_json(udisks, {(image.path() / "video").string()}).size(), 1U);

    udisks.remove_card("sdb");
    EXPECT_EQ(cards_json(udisks), nlohmann::json::array());
}

TEST_F(cli_send, cardsWithoutUDisks2SaysSoAndStillShowsTheFoldersGiven)
{
    // The address names a socket in the temporary folder that nobody has made, so connecting to
    // the system bus fails whatever the machine running the test offers.
    const std::vector<std::string> no_bus{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir.path() / "no-bus").string()};
    const auto alone = run_cli({"cards"}, -1, no_bus);
    EXPECT_EQ(alone.code, 3);
    // rfind with position 0 matches only at the start, which makes this a test for a prefix. What
    // follows the colon is the bus library's reason and is left open.
    EXPECT_EQ(alone.err.rfind("velmux-cli: UDisks2 cannot be asked for the removable drives: ", 0), 0U) << alone.err;

    // With a folder given there is something to show, so the same missing bus no longer leads to
    // exit code 3.
    const auto with_folder = run_cli({"cards", "--json", image.path().string()}, -1, no_bus);
    EXPECT_EQ(with_folder.code, 0) << with_folder.err;
    const auto listed = nlohmann::json::parse(with_folder.out);
    ASSERT_EQ(listed.size(), 1U);
    EXPECT_EQ(listed[0]["mount_point"], image.path().string());
    // Without UDisks2 the file system is named as the mount has it, "fuse.fusefat", where the test
    // above got "vfat" from the service. Nothing can eject the card either, hence ejectable is
    // false.
    EXPECT_EQ(listed[0]["file_system"], "fuse.fusefat");
    EXPECT_EQ(listed[0]["ejectable"], false);
    EXPECT_EQ(listed[0]["player"], "Moonshell 2");
    EXPECT_EQ(listed[0]["player_from"], "default");
}

TEST_F(fat32_cli_send, aCardThatTellsNoSpaceIsShownSoAndSentTo)
{
    const std::vector<std::string> no_bus{"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir.path() / "no-bus").string()};
    const auto listed = run_cli({"cards", "--json", image.path().string()}, -1, no_bus);
    ASSERT_EQ(listed.code, 0) << listed.err;
    const auto cards = nlohmann::json::parse(listed.out);
    ASSERT_EQ(cards.size(), 1U);
    // Null stands for unknown. A 0 here would read as a full card, and the send below would have
    // to be refused for lack of space.
    EXPECT_TRUE(cards[0]["free_bytes"].is_null());
    EXPECT_TRUE(cards[0]["total_bytes"].is_null());

    const auto inputs = dpg_files(sources, {{"clip.dpg", 2}});
    const auto planned = run_cli(send_arguments(inputs, image, {"--dry-run"}));
    EXPECT_EQ(planned.code, 0) << planned.err;
    EXPECT_NE(planned.out.find(" needed, free space not told by its file system\n"), std::string::npos) << planned.out;
    // The send goes ahead without a comparison of sizes, as there is no free space to compare
    // with.
    const auto sent = run_cli(send_arguments(inputs, image));
    EXPECT_EQ(sent.code, 0) << sent.err;
    // The image is read by mtools only after unmounting, when everything written through the mount
    // has reached it. An ASSERT, because bytes read from a card still mounted would prove nothing.
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(image.bytes("clip.dpg"), read_file(inputs[0]));
}

TEST_F(cli_eject, unmountsThenPowersOffThroughUDisks2)
{
    fs::create_directory(image.path() / "video");

    // The path given is a folder inside the card; the message and the calls below show that it was
    // resolved to the mount point and from there to the drive.
    const auto ejected = run_cli({"eject", (image.path() / "video").string()}, -1, {udisks.environment()});
    EXPECT_EQ(ejected.code, 0) << ejected.err;
    EXPECT_EQ(ejected.out, image.path().string() + ": ejected: it can be taken out\n");
    // The order counts: the block device sdc1 is unmounted first, and only then is the drive sdc
    // powered off. The service records the calls as they arrive, so a swapped or repeated call
    // fails the comparison.
    EXPECT_EQ(udisks.calls(), (std::vector<std::string>{"Unmount /org/freedesktop/UDisks2/block_devices/sdc1",
                                                        "PowerOff /org/freedesktop/UDisks2/drives/sdc"}));
    // Unmounted, the card is no longer among the cards.
    EXPECT_EQ(cards_json(udisks), nlohmann::json::array());
}

TEST_F(cli_eject, saysWhenAnotherProgramHoldsTheCard)
{
    // Makes the service refuse to unmount, as UDisks2 does for a file system in use.
    udisks.set_busy("sdc", true);
    const auto refused = run_cli({"eject", image.path().string()}, -1, {udisks.environment()});
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.err, "velmux-cli: " + image.path().string() +
                               ": cannot be ejected: another program is using it (a file or folder of it is open); "
                               "close it there and eject again\n");
    // Exactly one call: after the failed Unmount no PowerOff may follow, or the drive would lose
    // power while still mounted.
    EXPECT_EQ(udisks.calls(), std::vector<std::string>{"Unmount /org/freedesktop/UDisks2/block_devices/sdc1"});
}

TEST_F(cli_eject, isRefusedWhileASendWritesToTheCard)
{
    card::volume where;
    // volume_of returns something that is true on failure, so false means that "where" has been
    // filled in.
    ASSERT_FALSE(card::volume_of(image.path().string(), where));
    // A send of this process, as the window runs it, holds the card.
    const auto sending = card::lock_for_send(where);
    // The lock must really be held, or the refusal below would prove nothing. It stays held until
    // "sending" goes out of scope at the end of the test, and velmux-cli, a separate process, has
    // to notice it.
    ASSERT_TRUE(sending.has_value());
    const auto refused = run_cli({"eject", image.path().string()}, -1, {udisks.environment()});
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.err, "velmux-cli: " + image.path().string() +
                               ": cannot be ejected while Velmux writes to it; eject it once the send has ended\n");
    // The lock is looked at before UDisks2 is asked for anything: not even an Unmount was tried.
    EXPECT_TRUE(udisks.calls().empty());
}

TEST_F(cli_eject, isNotOfferedForAFolderUDisks2DoesNotKnow)
{
    // Takes back the card that the set-up added. The image stays mounted, so the folder exists and
    // only UDisks2's knowledge of it is gone.
    udisks.remove_card("sdc");
    const auto refused = run_cli({"eject", image.path().string()}, -1, {udisks.environment()});
    EXPECT_EQ(refused.code, 3);
    EXPECT_EQ(refused.err,
              "velmux-cli: " + image.path().string() +
                  ": eject is not offered: UDisks2 has no drive mounted there (a folder used as a card)\n");
}

TEST_F(cli_send, writesEachFileWholeAndTellsItsPathOnTheCard)
{
    // The '|' is allowed in the source folder but not on a FAT card, so it becomes '_' there:
    // two|three.dpg is sent as two_three.dpg.
    const auto inputs = dpg_files(sources, {{"one.dpg", 0}, {"two|three.dpg", 2}, {"four.dpg", 4}});
    const auto result = run_cli(send_arguments(inputs, image));
    EXPECT_EQ(result.code, 0) << result.err;
    // Stdout holds nothing but the paths on the card, one per line in the order of the inputs, so
    // a script can read it directly. The note on the changed name and the summary go to stderr.
    EXPECT_EQ(result.out,
              image.file("one.dpg") + "\n" + image.file("two_three.dpg") + "\n" + image.file("four.dpg") + "\n");
    EXPECT_EQ(result.err, "velmux-cli: " + inputs[1] +
                              ": goes to the card as two_three.dpg: the card's file system takes no '|'\n"
                              "velmux-cli: 3 files: 3 done (exit code 0)\n");
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(image.bytes("one.dpg"), read_file(inputs[0]));
    EXPECT_EQ(image.bytes("two_three.dpg"), read_file(inputs[1]));
    EXPECT_EQ(image.bytes("four.dpg"), read_file(inputs[2]));
}

// A file sent, one whose name the card has for other bytes, and one that is not there: the summary
// tells the card's file kept from the input that could not be read, though both end with code 3.
TEST_F(cli_send, theSummaryTellsACardFileKeptFromAnUnreadableInput)
{
    auto inputs = dpg_files(sources, {{"one.dpg", 0}, {"two.dpg", 2}});
    // A path that is never created, so the third input fails on opening.
    inputs.push_back(sources.file("gone.dpg"));
    const velmux_test::bytes other{'o', 't', 'h', 'e', 'r'};
    // Five bytes that no DPG file consists of, put on the card before the send under the name the
    // second input would take.
    velmux_test::write_file(image.file("two.dpg"), other);
    const auto result = run_cli(send_arguments(inputs, image));
    EXPECT_EQ(result.code, 3) << result.err;
    EXPECT_EQ(result.out, image.file("one.dpg") + "\n");
    // The text begins with a line break, so the summary must be a whole line of its own at the
    // end. The lines before it are not compared here.
    EXPECT_TRUE(result.err.ends_with("\nvelmux-cli: 3 files: 1 done, 1 could not be read or written, 1 not written "
                                     "over an existing file (exit code 3)\n"))
        << result.err;
    EXPECT_EQ(read_file(image.file("two.dpg")), other);
}

// A card being ejected takes no send: each file is told as not sent, not as one that could not be
// read or written.
TEST_F(cli_send, toACardBeingEjectedSendsNothing)
{
    const auto inputs = dpg_files(sources, {{"one.dpg", 0}, {"two.dpg", 2}});
    card::volume where;
    ASSERT_FALSE(card::volume_of(image.path().string(), where));
    // Holds the card for an eject from this process until the test ends, the counterpart of the
    // lock a send takes.
    const auto ejecting = card::lock_for_eject(where);
    ASSERT_TRUE(ejecting.has_value());
    const auto result = run_cli(send_arguments(inputs, image));
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "velmux-cli: " + inputs[0] + ": was not sent: the send had stopped\nvelmux-cli: " +
                              inputs[1] + ": was not sent: the send had stopped\nvelmux-cli: " + image.path().string() +
                              ": is being ejected; nothing was written\nvelmux-cli: 2 files: 0 done, 2 not sent "
                              "(exit code 3)\n");
    EXPECT_TRUE(folder_entries(image.path()).empty());
}

// A --to that names no folder is told as what it is, before anything is read or written.
TEST_F(cli_send, aDestinationThatIsNoFolderIsToldAsWhatItIs)
{
    const auto inputs = dpg_files(sources, {{"one.dpg", 2}});
    fs::create_directory(image.path() / "Videos");
    velmux_test::write_file(image.file("Videos/notes.txt"), velmux_test::bytes{'x'});
    // "Vidoes" is misspelt on purpose beside the folder "Videos" made above: the send must report
    // it as missing and not create it. The second case exists but is a file.
    const std::vector<std::pair<std::string, std::string>> cases{
        {image.file("Vidoes"), ": could not be opened: No such file or directory\n"},
        {image.file("Videos/notes.txt"), ": is not a folder\n"},
    };
    for (const auto& [to, said] : cases) {
        SCOPED_TRACE(to);
        const auto result = run_cli({"send", inputs[0], "--to", to});
        EXPECT_EQ(result.code, 3);
        EXPECT_EQ(result.out, "");
        // The whole of stderr is one line: no input is mentioned and no summary follows, since the
        // send never began.
        EXPECT_EQ(result.err, "velmux-cli: " + to + said);
    }
    EXPECT_EQ(folder_entries(image.file("Videos")), std::vector<std::string>{"notes.txt"});
}

TEST_F(cli_send, refusesAVersionItsPlayerDoesNotPlayAndRebuildsItWhenAsked)
{
    const auto inputs = dpg_files(sources, {{"four.dpg", 4}, {"zero.dpg", 0}});
    // Moonshell 1 plays both; other players version 0 alone.
    const auto refused = run_cli(send_arguments(inputs, image, {"--player", "other players"}));
    EXPECT_EQ(refused.code, 4);
    // A refused file does not stop the batch: zero.dpg is on the card although four.dpg, given
    // before it, was turned down.
    EXPECT_EQ(refused.out, image.file("zero.dpg") + "\n");
    EXPECT_EQ(refused.err, "velmux-cli: " + inputs[0] +
                               ": The file is version 4, not one of the versions for Other players: 0. Give --rebuild "
                               "to send it rebuilt as version 0, with the same sound and picture.\n"
                               "velmux-cli: 2 files: 1 done, 1 checked with errors (exit code 4)\n");
    // Only the refused file is sent again. The player's name is spelt with other capitals than
    // above, and both spellings are accepted.
    const auto rebuilt = run_cli(send_arguments({inputs[0]}, image, {"--player", "Other Players", "--rebuild"}));
    EXPECT_EQ(rebuilt.code, 0) << rebuilt.err;
    ASSERT_TRUE(image.unmount());
    const auto bytes = image.bytes("four.dpg");
    // Guards the read below; the header of a version 0 file alone is 36 bytes. The byte at index 3
    // is the version digit of the "DPG0" at its start.
    ASSERT_GE(bytes.size(), 36U);
    EXPECT_EQ(bytes[3], '0');
}

TEST_F(small_cli_send, thatDoesNotFitIsRefusedBeforeAnyWriteWithTheNumbers)
{
    // Eleven version 4 files of about 106 KB: more than the card's 1 MiB.
    std::vector<std::pair<std::string, int>> files;
    for (int i = 0; i < 11; ++i) {
        files.emplace_back("clip" + std::to_string(i) + ".dpg", 4);
    }
    const auto inputs = dpg_files(sources, files);
    std::int64_t sizes = 0;
    for (const auto& input : inputs) {
        sizes += static_cast<std::int64_t>(fs::file_size(input));
    }
    const auto free_bytes = static_cast<std::int64_t>(fs::space(image.path()).available);
    // The premise of the test: 11 files of about 106,000 bytes are some 1,166,000, more than the
    // 1,048,576 bytes of the whole card. If the clips ever shrink, the test stops here and does
    // not fail further down for an unclear reason.
    ASSERT_GT(sizes, free_bytes);

    const auto result = run_cli(send_arguments(inputs, image));
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.out, "");
    // The two groups capture the exact byte counts, while the rounded KiB or MiB figures are
    // matched only by their form.
    const std::regex line("velmux-cli: " + image.path().string() +
                          ": the files need [0-9.]+ [KM]iB \\(([0-9]+) bytes\\) on the card, which has [0-9.]+ [KM]iB "
                          "\\(([0-9]+) bytes\\) free; nothing was written\n");
    std::smatch numbers;
    ASSERT_TRUE(std::regex_match(result.err, numbers, line)) << result.err;
    // The need may be told as more than the plain sum of the file sizes, but never as less; the
    // free space must be the very number measured before the send.
    EXPECT_GE(std::stoll(numbers[1]), sizes);
    EXPECT_EQ(std::stoll(numbers[2]), free_bytes);
    EXPECT_TRUE(folder_entries(image.path()).empty());
    ASSERT_TRUE(image.unmount());
    EXPECT_TRUE(image.names().empty());
}

TEST_F(cli_send, dryRunPrintsThePlanAndWritesNothing)
{
    fs::create_directory(image.path() / "moonshl");
    auto inputs = dpg_files(sources, {{"a*b.dpg", 2}, {"four.dpg", 4}});
    // An input that cannot be read says why in its row, as the send would.
    inputs.push_back(sources.file("gone.dpg"));
    const auto result = run_cli(send_arguments(inputs, image, {"--dry-run"}));
    // Two inputs fail in different ways, the unsuitable version with code 4 and the missing file
    // with code 3, and the higher code wins. Stderr stays empty because the plan's rows carry the
    // reasons.
    EXPECT_EQ(result.code, 4) << result.err;
    EXPECT_EQ(result.err, "");
    const auto size = std::to_string(fs::file_size(inputs[0]) / 1024);
    EXPECT_NE(result.out.find("NAME      SIZE"), std::string::npos) << result.out;
    // The name column is as wide as its longest entry, the 8 characters of four.dpg, plus two
    // blanks. So a_b.dpg, with 7, is followed by three. The name shown is the one on the card,
    // with '*' already replaced.
    EXPECT_NE(result.out.find("a_b.dpg   7.4 KiB  copy"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("four.dpg  -        refused: The file is version 4, not one of the versions for "
                              "Moonshell 1: 0, 1, 2 and 3."),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("gone.dpg  -        refused: could not be opened: No such file or directory"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Card: card at " + image.path().string() +
                              " (fuse.fusefat), Moonshell 1 (from its folder moonshl/); "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(folder_entries(image.path()), std::vector<std::string>{"moonshl"});
}

TEST_F(cli_send, convertsAVideoForTheCardsPlayerOnTheWay)
{
    fs::create_directory(image.path() / "MoonShl");
    const auto movie = sources.file("movie.mkv");
    // ffmpeg generates both streams itself, a moving test picture at 30 fps and a 440 Hz tone,
    // each 3 seconds long, so no sample video is needed.
    ffmpeg_encode("testsrc=size=320x240:rate=30:duration=3[out0];sine=frequency=440:duration=3[out1]",
                  {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "mp2"}, movie);

    const auto plan = run_cli(send_arguments({movie}, image, {"--dry-run"}));
    EXPECT_EQ(plan.code, 0) << plan.err;
    // The "~" marks the size as an estimate: nothing has been converted yet.
    EXPECT_NE(plan.out.find("movie.dpg  ~"), std::string::npos) << plan.out;
    EXPECT_NE(plan.out.find("convert: version 2, 160 kbit/s video, 0:03  " + movie), std::string::npos) << plan.out;

    // A video without sound gets a silent track, and the note says which file.
    const auto silent = sources.file("silent.mkv");
    ffmpeg_encode("testsrc=size=320x240:rate=30:duration=1", {"-c:v", "mpeg4"}, silent);
    const auto result = run_cli(send_arguments({movie, silent}, image));
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, image.file("movie.dpg") + "\n" + image.file("silent.dpg") + "\n");
    EXPECT_NE(result.err.find("velmux-cli: " + silent + ": no audio stream: silent track\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(folder_entries(image.path()), (std::vector<std::string>{"MoonShl", "movie.dpg", "silent.dpg"}));
    ASSERT_TRUE(image.unmount());
    const auto copy = sources.file("from-card.dpg");
    // check takes a file path, so the bytes read from the unmounted image are first written to an
    // ordinary file.
    write_file(copy, image.bytes("movie.dpg"));
    const auto checked = run_cli({"check", "--json", copy});
    EXPECT_EQ(checked.code, 0) << checked.out;
    const auto report = nlohmann::json::parse(checked.out).at(0);
    std::map<std::string, nlohmann::json> findings;
    for (const auto& f : report.at("findings")) {
        findings[f.at("code")] = f;
    }
    // The header, read straight from the bytes: version 2 at 24 pictures a second at most.
    const auto bytes = read_file(copy);
    EXPECT_EQ(bytes[3], '2');
    // The low 16 bits hold the rate in 1/256 pictures a second, so 24 is stored as 6144. The
    // source's 30 would be 7680 and fail here, which shows that the conversion lowers the rate.
    EXPECT_LE(le32(bytes, 8) & 0xFFFF, 24 * 256);
    // at() throws when there is no such finding, so this also requires that the check reported on
    // the GOP list.
    EXPECT_EQ(findings.at("gop-list").at("severity"), "info");
    for (const auto& [code, f] : findings) {
        EXPECT_NE(f.at("severity"), "error") << code;
    }
}

// Three videos of 10, 20 and 30 seconds.
std::vector<std::string> three_videos(const temp_dir& folder)
{
    // The names carry the seconds, clip10.mkv to clip30.mkv, and the fit test looks for the same
    // stems on the card. Together the videos last 60 seconds.
    std::vector<std::string> videos;
    for (const int seconds : {10, 20, 30}) {
        videos.push_back(folder.file("clip" + std::to_string(seconds) + ".mkv"));
        ffmpeg_encode("testsrc2=size=320x240:rate=24:duration=" + std::to_string(seconds) +
                          "[out0];sine=frequency=440:duration=" + std::to_string(seconds) + "[out1]",
                      {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "mp2"}, videos.back());
    }
    return videos;
}

TEST_F(medium_cli_send, fitFillsTheCardWithinTheMarginItShows)
{
    const auto videos = three_videos(sources);
    // Measured before the send, as the files use it up. On a card of 3 MiB, 1 % is at most 31,457
    // bytes, so the lower limit of 256 KiB decides the margin, as the plan's "256.0 KiB" confirms.
    const auto free_before = static_cast<std::int64_t>(fs::space(image.path()).available);
    // 1 % of the free space, and at least 256 KiB.
    const auto margin = std::max<std::int64_t>(free_before / 100, 256 * 1024);

    const auto plan = run_cli(send_arguments(videos, image, {"--fit", "--dry-run"}));
    EXPECT_EQ(plan.code, 0) << plan.err;
    EXPECT_NE(plan.out.find("256.0 KiB of it kept free; the conversions at "), std::string::npos) << plan.out;

    const auto result = run_cli(send_arguments(videos, image, {"--fit"}));
    EXPECT_EQ(result.code, 0) << result.err;
    ASSERT_TRUE(image.unmount());
    std::int64_t sent = 0;
    for (const auto& name : {"clip10.dpg", "clip20.dpg", "clip30.dpg"}) {
        sent += static_cast<std::int64_t>(image.bytes(name).size());
    }
    EXPECT_LE(sent, free_before);
    // The bitrate has to use the room and not merely stay below it. With 3,000,000 bytes free, the
    // margin of 262,144 leaves 2,737,856, and at least 95 % of that, about 2,600,963 bytes, must
    // be filled. The upper bound above is the whole free space, so files that reach a little into
    // the margin still pass.
    EXPECT_GE(static_cast<double>(sent), 0.95 * static_cast<double>(free_before - margin))
        << sent << " bytes sent of " << free_before - margin << " the margin leaves";
}

TEST_F(small_cli_send, fitThatCannotFitSaysHowManyMinutesDo)
{
    // 60 seconds of video at 96 kbit/s take 720,000 bytes. A card of 1 MiB less the 256 KiB margin
    // has at most 786,432, which leaves no more than 66,432 for a minute of sound and all the
    // rest, so even the lowest bitrate does not fit.
    const auto result = run_cli(send_arguments(three_videos(sources), image, {"--fit"}));
    EXPECT_EQ(result.code, 3);
    const std::regex line(
        "velmux-cli: " + image.path().string() +
        ": the videos do not fit the card: [0-9]+ bytes hold about [0-9.]+ minutes at the lowest "
        "video bitrate that still shows a picture \\(96 kbit/s\\), not [0-9.]+; nothing was written\n");
    EXPECT_TRUE(std::regex_match(result.err, line)) << result.err;
    EXPECT_TRUE(folder_entries(image.path()).empty());
}

// One case of the parameterised test: the name becomes the end of the test's name, and the signal
// is handed to the preloaded library as a number.
struct interruption {
    std::string name;
    int signal;
};

// The card fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class cli_send_interrupted : public on_fat_card<4096>, public testing::WithParamInterface<interruption> {};

// The signal comes once the second file's temporary is made on the card: the send stops, the
// temporary goes, and the first file stays whole.
TEST_P(cli_send_interrupted, leavesNoTemporaryAndTheFilesBeforeWhole)
{
    const auto inputs = dpg_files(sources, {{"first.dpg", 4}, {"second.dpg", 4}, {"third.dpg", 0}});
    // The preloaded library raises the signal from inside velmux-cli when a name containing
    // "/.velmux-send-" comes up for the second time, so the moment does not depend on timing.
    // AddressSanitizer normally insists on being the first library loaded, which a preload
    // prevents, hence its option.
    const auto result = run_cli(send_arguments(inputs, image), -1,
                                {"LD_PRELOAD=" INTERRUPT_WHILE_WRITING, "ASAN_OPTIONS=verify_asan_link_order=0",
                                 "VELMUX_INTERRUPT_NAME=/.velmux-send-", "VELMUX_INTERRUPT_AT=2",
                                 "VELMUX_INTERRUPT_SIGNAL=" + std::to_string(GetParam().signal)});
    // The program was not killed by the signal: it caught it, cleaned up and ended by itself with
    // code 3.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.code, 3) << result.err;
    EXPECT_EQ(result.out, image.file("first.dpg") + "\n");
    // The file being written and the one not yet begun get different lines, but both count as
    // cancelled in the summary.
    EXPECT_EQ(result.err, "velmux-cli: " + inputs[1] +
                              ": was not sent: the send was cancelled; the file sent before it is whole\n"
                              "velmux-cli: " +
                              inputs[2] +
                              ": was not sent: the send was cancelled\n"
                              "velmux-cli: 3 files: 1 done, 2 cancelled (exit code 3)\n");
    // Looked at twice, through the mount and then in the unmounted image, so a temporary left
    // behind would show in either.
    EXPECT_EQ(folder_entries(image.path()), std::vector<std::string>{"first.dpg"});
    ASSERT_TRUE(image.unmount());
    EXPECT_EQ(image.names(), std::vector<std::string>{"first.dpg"});
    EXPECT_EQ(image.bytes("first.dpg"), read_file(inputs[0]));
}

// The last argument names each instance after its case, so a failure reads ctrl_c or sigterm
// instead of an index. GoogleTest takes only letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(signals, cli_send_interrupted,
                         testing::Values(interruption{"ctrl_c", SIGINT}, interruption{"sigterm", SIGTERM}),
                         [](const auto& info) { return info.param.name; });

} // namespace
