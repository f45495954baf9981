// Outputs against the run's inputs and each other, compared as files.

#include "OutputCheck.h"

#include <map>
#include <system_error>

namespace hostsim {

namespace fs = std::filesystem;

namespace {

// The path made absolute and normal, with the symlinks of its existing part resolved.
fs::path Normal(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        return path.lexically_normal();
    }
    // Resolves symlinks only as far as the path exists, so an output not created yet still gets a
    // form that can be compared. If resolving fails, the lexical form stands in.
    fs::path normal = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : normal;
}

// Equal normal paths settle it without either file having to exist. Otherwise the system is asked,
// which also recognizes two hard links to one file; when it reports an error the answer is false.
bool SameFile(const fs::path& a, const fs::path& b, const fs::path& normalA,
              const fs::path& normalB) {
    if (normalA == normalB) {
        return true;
    }
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// A file that other names can reach without resolving to the same path: only a hard link.
bool HasOtherNames(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::hard_link_count(path, ec) > 1 && !ec;
}

// The location prefix is the output's own, or the other file's when the output has none.
std::string Clash(const RunFile& output, const RunFile& other) {
    const std::string& where = !output.where.empty() ? output.where : other.where;
    return where + output.name + ": " + output.path.string() + " is " + other.role;
}

}  // namespace

// A folder that is missing or can't be read adds nothing and is no error. Subfolders are not
// searched.
void AddDataPictures(const fs::path& dataFolder, std::vector<RunFile>& inputs) {
    const fs::path folder = dataFolder / "InputCompass";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".png") {
            inputs.push_back({it->path(), "", "the picture " + it->path().string()});
        }
    }
}

// Returns the message for the first problem in the order of `outputs`, or an empty string when
// there is none.
std::string CheckOutputs(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs) {
    std::vector<fs::path> inputNormals;
    inputNormals.reserve(inputs.size());
    for (const RunFile& input : inputs) {
        inputNormals.push_back(Normal(input.path));
    }
    // Outputs so far by their normal path, and those a hard link could also reach.
    std::map<fs::path, std::size_t> seen;
    std::vector<std::size_t> linked;
    std::vector<fs::path> normals;
    normals.reserve(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const RunFile& output = outputs[i];
        normals.push_back(Normal(output.path));
        const fs::path& normal = normals.back();
        std::error_code ec;
        const fs::file_status status = fs::status(output.path, ec);
        if (fs::is_directory(status)) {
            return output.where + output.name + ": " + output.path.string() + " is a folder";
        }
        // A name with nothing behind it yet passes, and so does a device or FIFO that is not
        // written in place.
        if (output.inPlace && fs::exists(status) && !fs::is_regular_file(status)) {
            return output.where + output.name + ": " + output.path.string() +
                   " is not a regular file (it is written in place, and read back as it grows)";
        }
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            if (SameFile(output.path, inputs[k].path, normal, inputNormals[k])) {
                return Clash(output, inputs[k]);
            }
        }
        if (const auto found = seen.find(normal); found != seen.end()) {
            return Clash(output, outputs[found->second]);
        }
        // Two outputs whose normal paths differ can still be one file through hard links, and each
        // then has a link count above 1. Only those are compared pairwise: with a and b linked to
        // one file, a enters `linked` first and b is then found equal to it.
        if (HasOtherNames(output.path)) {
            for (const std::size_t k : linked) {
                if (SameFile(output.path, outputs[k].path, normal, normals[k])) {
                    return Clash(output, outputs[k]);
                }
            }
            linked.push_back(i);
        }
        seen.emplace(normal, i);
    }
    return {};
}

}  // namespace hostsim
