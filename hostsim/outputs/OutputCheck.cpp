// Outputs against the run's inputs, the files the process has loaded and each other, compared as
// the file system compares files.

#include "OutputCheck.h"

#include <cctype>

#include "platform/Platform.h"

namespace hostsim {

namespace fs = std::filesystem;

namespace {

// Where a name leads: the file it names, or, for a name that does not exist yet, the nearest
// existing folder on its way with the rest of the name, as the system will store it. Two names
// lead to one place exactly when they reach one file.
struct Place {
    bool exists = false;
    // `id` is the nearest folder's (always, but for a name outside every volume, such as a
    // Windows device: `rest` is then the whole final name).
    bool inFolder = false;
    platform::FileId id;
    fs::path::string_type rest;
    bool operator==(const Place&) const = default;
};

Place PlaceOf(const fs::path& path) {
    Place place;
    // The system's own reading of the name, links, case and short names included.
    if (platform::IdentityOf(path, &place.id)) {
        place.exists = true;
        return place;
    }
    const fs::path final = platform::FinalName(path);
    fs::path rest;
    for (fs::path folder = final; folder.has_relative_path();) {
        rest = rest.empty() ? folder.filename() : folder.filename() / rest;
        folder = folder.parent_path();
        if (platform::IdentityOf(folder, &place.id)) {
            place.inFolder = true;
            place.rest = platform::ComparedName(rest);
            return place;
        }
    }
    place.rest = platform::ComparedName(final);
    return place;
}

std::string Clash(const RunFile& output, const RunFile& other) {
    const std::string& where = !output.where.empty() ? output.where : other.where;
    return where + output.name + ": " + platform::PathToUtf8(output.path) + " is " + other.role;
}

bool IsPngName(const fs::path& path) {
    std::string extension = platform::PathToUtf8(path.extension());
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".png";
}

// How a message names the loaded file `path`, the program being the list's first.
std::string LoadedRole(const fs::path& path, bool program) {
    return program ? std::string("the program running")
                   : "a file the program has loaded (" + platform::PathToUtf8(path) + ")";
}

// Every file the process has loaded (platform::LoadedFiles), its program first, as inputs.
void AddLoadedFiles(std::vector<RunFile>& inputs) {
    const std::vector<fs::path> loaded = platform::LoadedFiles();
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        inputs.push_back({loaded[i], "", LoadedRole(loaded[i], i == 0)});
    }
}

// Whether the name's last part leaves it a folder's: `DIR/`, `DIR/.`, `DIR/..`.
bool EndsAsAFolder(const fs::path& path) {
    const fs::path last = path.filename();
    return last.empty() || last == "." || last == "..";
}

}  // namespace

void AddDataPictures(const fs::path& dataFolder, std::vector<RunFile>& inputs) {
    const fs::path folder = dataFolder / "InputCompass";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (IsPngName(it->path())) {
            inputs.push_back({it->path(), "", "the picture " + platform::PathToUtf8(it->path())});
        }
    }
}

Result<Done> CheckOutputs(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs) {
    std::vector<RunFile> read = inputs;
    AddLoadedFiles(read);
    std::vector<Place> readPlaces;
    readPlaces.reserve(read.size());
    for (const RunFile& input : read) {
        readPlaces.push_back(PlaceOf(input.path));
    }
    std::vector<Place> places;
    places.reserve(outputs.size());
    for (const RunFile& output : outputs) {
        const std::string named =
            output.where + output.name + ": " + platform::PathToUtf8(output.path);
        int code = 0;
        const platform::FileKind kind = platform::KindOf(output.path, &code);
        if (kind == platform::FileKind::Folder) {
            return Failure{named + " is a folder"};
        }
        if (EndsAsAFolder(output.path)) {
            return Failure{named + " names a folder"};
        }
        if (output.inPlace && kind == platform::FileKind::Other) {
            return Failure{named +
                           " is not a regular file (it is written in place, and read back "
                           "as it grows)"};
        }
        const Place place = PlaceOf(output.path);
        for (std::size_t k = 0; k < read.size(); ++k) {
            if (place == readPlaces[k]) {
                return Failure{Clash(output, read[k])};
            }
        }
        for (std::size_t k = 0; k < places.size(); ++k) {
            if (place == places[k]) {
                return Failure{Clash(output, outputs[k])};
            }
        }
        places.push_back(place);
    }
    return Done{};
}

Result<Done> CheckNotLoadedNow(const fs::path& path) {
    platform::FileId id;
    if (!platform::IdentityOf(path, &id)) {
        return Done{};
    }
    const std::vector<fs::path> loaded = platform::LoadedFiles();
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        platform::FileId other;
        if (platform::IdentityOf(loaded[i], &other) && other == id) {
            return Failure{"it is " + LoadedRole(loaded[i], i == 0)};
        }
    }
    return Done{};
}

}  // namespace hostsim
