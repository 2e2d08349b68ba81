/*
 * Creates a uniquely named folder under the system temporary directory on construction, and
 * deletes it with everything inside on destruction. If the folder cannot be created, the path
 * stays empty and nothing is removed.
 */
#pragma once
// A temporary web view profile folder, removed when the command ends.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velmora::cli {

class TempProfile {
public:
    TempProfile() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "velmora-profile-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX part of tmpl in place, so tmpl ends up holding the name of
        // the folder it created.
        if (::mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~TempProfile() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempProfile(const TempProfile&) = delete;
    TempProfile& operator=(const TempProfile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace velmora::cli
