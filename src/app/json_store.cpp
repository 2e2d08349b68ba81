/*
 * Gives the JSON stores three file primitives built on POSIX calls: an atomic replace, a
 * whole-file read and a rename-aside of a file that cannot be used. Each one reports failure as
 * text, either returned or written through an optional out-pointer, and never by exception, so a
 * caller can log the failure and go on. The atomic writer creates its temporary file beside the
 * target so that the final rename stays within one file system.
 */
#include "app/json_store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

std::string escribir_archivo_atomico(const fs::path& path, const std::string& content) {
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // mkstemp fills the six X characters in place and creates the file exclusively. For example,
    // "data/history.json" becomes "data/.history.json.tmp-XXXXXX" with random characters in place
    // of the X's.
    std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return std::strerror(errno);
    std::size_t written = 0;
    // This loops because write may store fewer bytes than asked. EINTR retries without advancing;
    // any other error removes the temporary and returns its text.
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const std::string err = std::strerror(errno);
            ::close(fd);
            ::unlink(tmpl.c_str());
            return err;
        }
        written += static_cast<std::size_t>(n);
    }
    // Keep the permissions of the file being replaced, or the usual ones for a new file.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    // Flushing before the rename means the target name only ever points at complete data. A failed
    // close also counts as a failure and removes the temporary.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(tmpl.c_str());
        return err;
    }
    // On failure the old file at `path` stays as it was.
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        const std::string err = std::strerror(errno);
        ::unlink(tmpl.c_str());
        return err;
    }
    return {};
}

std::optional<std::string> leer_archivo(const fs::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = std::string(std::strerror(errno)) + ": '" + path.string() + "'";
        return std::nullopt;
    }
    std::ostringstream ss;
    // The whole buffer is copied at once, and an empty file yields an empty string, not nullopt.
    ss << in.rdbuf();
    if (in.bad()) {
        if (error)
            *error = "error de lectura: '" + path.string() + "'";
        return std::nullopt;
    }
    return ss.str();
}

std::optional<fs::path> apartar_archivo(const fs::path& path, const std::string& etiqueta,
                                        std::string* error) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // For example, "history.json" with etiqueta "corrupto" gives
    // "history.json.corrupto-YYYYMMDD-HHMMSS", then the same with "-1", "-2" up to "-999".
    const std::string base = path.filename().string() + "." + etiqueta + "-" + stamp;
    for (int i = 0; i < 1000; ++i) {
        const fs::path target =
            path.parent_path() / (i == 0 ? base : base + "-" + std::to_string(i));
        std::error_code ec;
        // An error from exists is held in ec, and that name is then treated as free.
        if (fs::exists(target, ec))
            continue;
        // A failed rename ends the search at once instead of trying the next name.
        if (::rename(path.c_str(), target.c_str()) != 0) {
            if (error)
                *error = std::strerror(errno);
            return std::nullopt;
        }
        return target;
    }
    if (error)
        *error = "no hay un nombre libre";
    return std::nullopt;
}

} // namespace velmora
