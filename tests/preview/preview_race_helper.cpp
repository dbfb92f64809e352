// Previews one DPG file again and again through the library, as a second Velmux window would, and
// checks at every player start that the cache holds this file's streams under a stamp that names it.
//   preview_race_helper PROGRAM_FOLDER DPG_FILE ROUNDS
#include "dpg_fixture.h"
#include "scripted_dialogs.h"

#include "flow/mod_dpg.h"
#include "preview/cache_store.h"
#include "preview/mplayer_play.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

namespace {

class no_window : public preview::progress_view {
public:
    void show() override {}
    void hide() override {}
    void set_caption(const QString&) override {}
    void set_value(int) override {}
    void repaint() override {}
};

velmux_test::bytes range_of(const velmux_test::bytes& content, std::int32_t offset, std::int32_t size)
{
    return velmux_test::bytes(content.begin() + offset, content.begin() + offset + size);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: preview_race_helper PROGRAM_FOLDER DPG_FILE ROUNDS\n");
        return 2;
    }
    const QString program_folder = QString::fromLocal8Bit(argv[1]);
    const std::string path = argv[2];
    const int rounds = std::atoi(argv[3]);
    const auto cache = std::filesystem::path(argv[1]) / "Cache";

    velmux_test::scripted_dialogs dialogs;
    flow::mod_dpg module{dialogs};
    io::io_status failure;
    if (module.DPG_Open(path, failure) != 0) {
        std::fprintf(stderr, "%s does not open\n", path.c_str());
        return 2;
    }
    module.CurrentDpg.CurrentFilePath = path;
    module.CurrentDpg.CurrentFileTitle = std::filesystem::path(path).filename().string();
    module.DPG_Close();
    const auto content = velmux_test::read_file(path);
    const auto& header = module.DpgHeader;
    const auto video = range_of(content, header.VideoStreamOffset, header.VideoStreamSize);
    const auto audio = range_of(content, header.AudioStreamOffset, header.AudioStreamSize);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return 2;
    }

    int starts = 0;
    int wrong = 0;
    preview::player_environment environment{
        program_folder, [&](const preview::player_command&) {
            ++starts;
            const auto record = preview::read_stamp(cache.string());
            const bool right = velmux_test::read_file((cache / "cache.m1v").string()) == video &&
                               velmux_test::read_file((cache / "cache.m2a").string()) == audio && record &&
                               record->dpg.inode == static_cast<std::uint64_t>(status.st_ino) &&
                               record->video_file == preview::entry_identity((cache / "cache.m1v").string());
            if (!right) {
                ++wrong;
                std::fprintf(stderr, "%s: start %d found another pair\n", path.c_str(), starts);
            }
        }};
    // Many small slices give the other process many chances to step in.
    environment.slice_bytes = 128 * 1024;
    no_window busy;
    for (int round = 0; round < rounds; ++round) {
        // Every other round trusts the stamp, as a window previewing its file again does.
        if (round % 2 == 0) {
            module.CurrentDpg.PreviewCached = 0;
        }
        preview::Mplayer_Play(path, module, busy, environment);
    }
    for (const auto& message : dialogs.messages) {
        std::fprintf(stderr, "%s: message %s\n", path.c_str(), message.prompt.c_str());
    }
    return wrong == 0 && starts == rounds && dialogs.messages.empty() ? 0 : 1;
}
