#pragma once

#include "dpg_fixture.h"

#include "dpg/dpg_file.h"
#include "streams/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

// What the media tests ask of a check's findings and of a DPG file they wrote, in one place.
namespace media_test {

// The check's report on a DPG file of `content`, judged for `player`; empty, and a failure of the test,
// when it does not open as one.
inline streams::check_report check_of_bytes(const velmux_test::bytes& content,
                                            const dpg::player_profile& player = dpg::default_player())
{
    velmux_test::temp_dir dir;
    const auto path = dir.file("checked.dpg");
    velmux_test::write_file(path, content);
    const auto opened = dpg::open_dpg(path);
    if (!opened.file) {
        ADD_FAILURE() << "the fixture did not open as a DPG file";
        return {};
    }
    return streams::check_file(*opened.file, {}, player);
}

// The findings as the text report lists them, for a failing test's message.
inline std::string listing(const std::vector<streams::finding>& findings)
{
    return streams::report_text("checked.dpg", findings);
}

inline const streams::finding* find(const std::vector<streams::finding>& findings, const std::string& code)
{
    const auto found =
        std::find_if(findings.begin(), findings.end(), [&](const streams::finding& f) { return f.code == code; });
    return found == findings.end() ? nullptr : &*found;
}

// A number of the finding; a failure of the test, and -1, when it has none.
inline double value(const streams::finding& f, const std::string& name)
{
    const auto* number = f.number(name);
    if (number == nullptr) {
        ADD_FAILURE() << f.code << " has no number " << name;
        return -1;
    }
    return std::visit([](auto v) { return static_cast<double>(v); }, number->value);
}

// The file opened as the program opens it; a failure of the test when it does not open.
inline dpg::dpg_file open_or_fail(const std::string& path)
{
    auto opened = dpg::open_dpg(path);
    if (!opened.file) {
        ADD_FAILURE() << path << " did not open as a DPG file";
        return {};
    }
    return *opened.file;
}

} // namespace media_test
