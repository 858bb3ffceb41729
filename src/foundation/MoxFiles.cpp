#include "foundation/MoxFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/MoxErrors.h"
#include "foundation/MoxText.h"

namespace lumo {

std::string GetDocumentsFolderPath()
{
    const char* home = std::getenv("HOME");
    std::string homeDir = home ? home : "";
    std::string config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        config = x;
    else if (!homeDir.empty())
        config = homeDir + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        if (line.rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
            continue;
        std::string v = line.substr(18);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0)
            v = homeDir + v.substr(5);
        while (v.size() > 1 && v.back() == '/')
            v.pop_back();
        return v;
    }
    if (!homeDir.empty()) {
        struct stat st{};
        std::string d = homeDir + "/Documents";
        if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return d;
    }
    return {};
}

std::string ExpandCommonDocumentsDir(std::string_view text)
{
    static constexpr std::string_view token = "<CommonDocumentsDir>";
    size_t p = text.find(token);
    if (p == std::string_view::npos)
        return std::string(text);
    const std::string dir = GetDocumentsFolderPath();
    std::string out;
    size_t start = 0;
    while (p != std::string_view::npos) {
        out.append(text.substr(start, p - start)).append(dir);
        start = p + token.size();
        p = text.find(token, start);
    }
    out.append(text.substr(start));
    return out;
}

std::string CleanFileName(std::string_view name)
{
    if (!name.empty() && name.back() == '"')
        name.remove_suffix(1);
    if (!name.empty() && name.front() == '"')
        name.remove_prefix(1);
    return ExpandCommonDocumentsDir(name);
}

bool FileExists(const std::string& name)
{
    struct stat st{};
    return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFileInUse(const std::string& name)
{
    if (!FileExists(name))
        return false;
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // unreadable, not locked: the write itself will report why
    bool inUse = false;
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        inUse = errno == EWOULDBLOCK;
    } else {
        flock(fd, LOCK_UN);
        struct flock fl{};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            inUse = true;
    }
    close(fd);
    return inUse;
}

TFileStamp FileStampOf(const std::string& name)
{
    TFileStamp t;
    struct stat st{};
    if (stat(name.c_str(), &st) != 0)
        return t;
    t.Device = uint64_t(st.st_dev);
    t.Inode = uint64_t(st.st_ino);
    t.Size = int64_t(st.st_size);
    t.ModifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return t;
}

int64_t FileSizeByName(const std::string& name)
{
    struct stat st{};
    if (stat(name.c_str(), &st) != 0)
        throw EInOutError("Cannot open file \"" + name + "\": " + std::strerror(errno));
    return static_cast<int64_t>(st.st_size);
}

void AppendFileToFile(const std::string& source, const std::string& destination)
{
    const std::string src = CleanFileName(source), dst = CleanFileName(destination);
    int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (out < 0)
        throw EInOutError("Cannot create file \"" + dst + "\": " + std::strerror(errno));
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        int err = errno;
        close(out);
        if (err == ENOENT)
            return;
        throw EInOutError("Cannot open file \"" + src + "\": " + std::strerror(err));
    }
    std::vector<char> buf(1 << 20);
    std::string error;
    while (true) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = "Cannot read file \"" + src + "\": " + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = write(out, buf.data() + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = "Cannot write file \"" + dst + "\": " + std::strerror(errno);
                break;
            }
            off += w;
        }
        if (!error.empty())
            break;
    }
    close(in);
    if (close(out) != 0 && error.empty())
        error = "Cannot write file \"" + dst + "\": " + std::strerror(errno);
    if (!error.empty())
        throw EInOutError(error);
}

const std::string& UserName()
{
    static const std::string name = [] {
        if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
            return std::string(pw->pw_name);
        if (const char* u = std::getenv("USER"); u && *u)
            return std::string(u);
        return std::string("Unknown");
    }();
    return name;
}

const char* PlatformSuffix() { return sizeof(void*) == 8 ? " (64bit)" : " (32bit)"; }

std::string ChangeFileExt(std::string_view name, std::string_view ext)
{
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string(name) + std::string(ext);
    return std::string(name.substr(0, dot)) + std::string(ext);
}

std::string ExtractFileExtLower(std::string_view name)
{
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    std::string e(name.substr(dot));
    for (char& c : e)
        c = LowerAscii(c);
    return e;
}

} // namespace lumo
