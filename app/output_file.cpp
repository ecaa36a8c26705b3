// The output file's checks, its temporary name and the rename at the end.
#include "app/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The temporary name's parts around mkstemps's six random characters.
constexpr char TEMPORARY_SUFFIX[] = ".part";
constexpr int TEMPORARY_SUFFIX_LENGTH = sizeof TEMPORARY_SUFFIX - 1;

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The mode a file the program creates gets: what the user's umask leaves
// of read and write for all, as for any file a program writes.
mode_t created_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Puts from at to unless something is there: atomically where the system
// can (renameat2), else through a hard link, which also refuses an existing
// name; errno tells why not.
bool move_without_replacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    if (link(from, to) != 0) {
        return false;
    }
    unlink(from);
    return true;
}

}  // namespace

bool output_file_check(const char* path, const char* input, bool overwrite) {
    struct stat out;
    if (stat(path, &out) == 0) {
        struct stat in;
        if (input != nullptr && stat(input, &in) == 0 && same_file(in, out)) {
            std::fprintf(stderr,
                         "flarewake: cannot write '%s': it is the input '%s'; nothing was "
                         "written\n",
                         path, input);
            return false;
        }
        if (S_ISDIR(out.st_mode)) {
            std::fprintf(stderr, "flarewake: cannot write '%s': it is a folder\n", path);
            return false;
        }
        if (!S_ISREG(out.st_mode)) {
            std::fprintf(stderr, "flarewake: cannot write '%s': it is not a regular file\n", path);
            return false;
        }
    }
    // A link to nowhere is a name a user made, too.
    struct stat entry;
    if (!overwrite && lstat(path, &entry) == 0) {
        std::fprintf(stderr,
                     "flarewake: '%s' already exists; give --overwrite (or -y) to replace it\n",
                     path);
        return false;
    }
    return true;
}

bool output_file_create(OutputFile& file, const char* path) {
    file.path = path;
    const char* slash = std::strrchr(path, '/');
    const std::string folder = slash != nullptr ? std::string(path, slash + 1) : std::string();
    const std::string name = slash != nullptr ? std::string(slash + 1) : std::string(path);
    std::string pattern = folder + "." + name + ".XXXXXX" + TEMPORARY_SUFFIX;
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    // mkstemps opens with O_CREAT | O_EXCL: the name is new, and this
    // writer's alone.
    const int fd = mkstemps(text.data(), TEMPORARY_SUFFIX_LENGTH);
    if (fd < 0) {
        std::fprintf(stderr, "flarewake: cannot write '%s': %s\n", path, std::strerror(errno));
        return false;
    }
    fchmod(fd, created_mode());
    close(fd);
    file.temporary = text.data();
    return true;
}

bool output_file_finish(const OutputFile& file, bool overwrite) {
    const char* from = file.temporary.c_str();
    const char* to = file.path.c_str();
    if (overwrite ? std::rename(from, to) == 0 : move_without_replacing(from, to)) {
        return true;
    }
    if (errno == EEXIST) {
        std::fprintf(stderr,
                     "flarewake: '%s' was written by another program meanwhile; the finished "
                     "file is kept as '%s'\n",
                     to, from);
    } else {
        std::fprintf(stderr,
                     "flarewake: cannot write '%s': %s; the finished file is kept as '%s'\n", to,
                     std::strerror(errno), from);
    }
    return false;
}

void output_file_discard(const OutputFile& file) {
    if (!file.temporary.empty()) {
        unlink(file.temporary.c_str());
    }
}
