#pragma once

#include "check.h"

#include <string>
#include <vector>

// The check's report as JSON, the one form that the window's Save and the command line write: an
// array with one object per file, `path` and `findings`; each finding has `severity` ("error",
// "warning" or "info"), `code`, `message`, and the numbers it compared under their own names.
namespace streams {

struct checked_file {
    std::string path;
    std::vector<finding> findings;
};

std::string check_to_json(const std::vector<checked_file>& files);

// The same array written one file at a time, so that a batch of thousands holds one file's report at
// once: begin, the object of each file, end; the bytes are those of check_to_json.
class check_json_stream {
public:
    std::string begin() const { return "["; }
    std::string file(const checked_file& file);
    std::string end() const;

private:
    bool any_ = false;
};

} // namespace streams
