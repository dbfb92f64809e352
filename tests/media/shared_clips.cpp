#include "shared_clips.h"

#include <filesystem>
#include <map>
#include <stdexcept>
#include <unistd.h>

namespace media_test {
namespace {

namespace fs = std::filesystem;

// Each clip's name says everything it was encoded with, so a changed clip is encoded anew.
std::string stem(const clip_recipe& recipe)
{
    return recipe.name + "-" + std::to_string(recipe.rate_num) + "-" + std::to_string(recipe.rate_den) + "-" +
           std::to_string(recipe.frames) + "-" + std::to_string(recipe.channels) + "-" + std::to_string(recipe.sample_rate) +
           "-" + std::to_string(static_cast<int>(recipe.audio_seconds * 1000)) + (recipe.b_pictures ? "-b" : "") +
           (recipe.plain_frames > 0 ? "-plain" + std::to_string(recipe.plain_frames) : "");
}

} // namespace

const clip& shared_clip(const std::string& name)
{
    static std::map<std::string, clip> clips;
    if (const auto found = clips.find(name); found != clips.end()) {
        return found->second;
    }
    // Short clips at the console's size keep the suite fast.
    static const std::map<std::string, clip_recipe> recipes{
        {"fps15_mono", {"fps15_mono", 15, 1, 30, 1}},
        {"fps12_5_stereo", {"fps12_5_stereo", 25, 2, 25, 2}},
        {"fps25_stereo", {"fps25_stereo", 25, 1, 50, 2}},
        {"fps25_mono_b", {"fps25_mono_b", 25, 1, 50, 1, 32000, 0, true}},
        {"long_audio", {"long_audio", 15, 1, 30, 1, 32000, 4.0}},
        {"b_after_150", {"b_after_150", 25, 1, 240, 1, 32000, 0, true, 150}},
        {"fps5_13s", {"fps5_13s", 5, 1, 65, 1}},
        {"fps15_48k", {"fps15_48k", 15, 1, 30, 1, 48000}},
    };
    const auto recipe = recipes.find(name);
    if (recipe == recipes.end()) {
        throw std::invalid_argument("no clip " + name);
    }
    // Every test runs as a process of its own: the clips are encoded once into the build folder, each
    // under a name of its own first, so that tests run side by side never read a half-written clip.
    const fs::path folder = MEDIA_TEST_CLIPS_DIR;
    fs::create_directories(folder);
    const auto final_stem = stem(recipe->second);
    const auto video = folder / (final_stem + ".m1v");
    const auto audio = folder / (final_stem + ".mp2");
    if (!fs::exists(video) || !fs::exists(audio)) {
        auto own = recipe->second;
        own.name = final_stem + "-" + std::to_string(getpid());
        const auto encoded = encode_clip(folder.string(), own);
        fs::rename(encoded.video_path, video);
        fs::rename(encoded.audio_path, audio);
    }
    clip c;
    c.recipe = recipe->second;
    c.video_path = video.string();
    c.audio_path = audio.string();
    c.video = velmux_test::read_file(c.video_path);
    c.audio = velmux_test::read_file(c.audio_path);
    return clips.emplace(name, std::move(c)).first->second;
}

} // namespace media_test
