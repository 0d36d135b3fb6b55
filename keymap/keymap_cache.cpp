#include "keymap_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keymap {

namespace {

// Changed with what a key or an entry holds, so that no entry of another
// form is ever read as one of this.
const char kKeyHead[] = "pinvolta keymap key 1\n";
const char kEntryHead[] = "pinvolta keymap entry 1\n";
// The folders of the keymap data that xkbcomp reads a keymap's components
// from (the X server reads the rules itself, which its input shows).
const char* const kComponentFolders[] = {"keycodes", "types", "compat", "symbols", "geometry"};

void addField(std::string& key, const char* name, const std::string& value) {
    key += name;
    key += ' ';
    key += std::to_string(value.size());
    key += '\n';
    key += value;
    key += '\n';
}

// Seconds only: the image's file system, made from a folder
// (mkfs.ext4 -d), keeps no finer times than that, and the key of a
// keymap compiled in that folder must be the booted cabinet's.
std::string modified(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return "-";
    return std::to_string(static_cast<long long>(status.st_mtim.tv_sec));
}

}  // namespace

int writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t written = write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(written);
    }
    return 0;
}

int readAll(int fd, std::string& content) {
    content.clear();
    char buffer[16384];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        content.append(buffer, static_cast<size_t>(got));
    }
}

std::string compileKey(const std::vector<std::string>& arguments, const std::string& input,
                       const std::string& identity) {
    std::string key = kKeyHead;
    for (const std::string& argument : arguments) addField(key, "argument", argument);
    addField(key, "identity", identity);
    addField(key, "input", input);
    return key;
}

std::string identity(const std::string& xkbcomp, const std::string& data) {
    std::string found = "xkbcomp ";
    struct stat status;
    if (stat(xkbcomp.c_str(), &status) == 0) {
        found += std::to_string(static_cast<long long>(status.st_size)) + ' ' +
                 std::to_string(static_cast<long long>(status.st_mtim.tv_sec));
    } else {
        found += '-';
    }
    found += '\n';
    for (const char* folder : kComponentFolders) {
        found += folder;
        found += ' ' + modified(data + '/' + folder) + '\n';
    }
    return found;
}

std::string entryPath(const std::string& folder, const std::string& key) {
    // The name only finds the entry, which holds its whole key: a hash that
    // another C++ library computes otherwise costs one compile, never a
    // wrong keymap.
    char name[32];
    std::snprintf(name, sizeof name, "%016zx.xkm", std::hash<std::string>()(key));
    return folder + '/' + name;
}

int readFile(const std::string& path, std::string& content) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int failed = readAll(fd, content);
    close(fd);
    return failed;
}

bool findEntry(const std::string& path, const std::string& key, std::string& keymap) {
    std::string entry;
    if (readFile(path, entry) != 0) return false;
    // The head, then "KEY_LENGTH KEYMAP_LENGTH\n", the key and the keymap,
    // to the entry's last byte.
    const size_t head = sizeof kEntryHead - 1;
    if (entry.compare(0, head, kEntryHead) != 0) return false;
    size_t sizesEnd = entry.find('\n', head);
    if (sizesEnd == std::string::npos) return false;
    unsigned long long keyLength = 0, keymapLength = 0;
    char end = 0;
    if (std::sscanf(entry.c_str() + head, "%llu %llu%c", &keyLength, &keymapLength, &end) != 3 || end != '\n')
        return false;
    size_t start = sizesEnd + 1;
    if (keymapLength == 0 || keyLength != key.size() || entry.size() - start != keyLength + keymapLength)
        return false;
    if (entry.compare(start, keyLength, key) != 0) return false;
    keymap.assign(entry, start + keyLength, std::string::npos);
    return true;
}

int keepEntry(const std::string& path, const std::string& key, const std::string& keymap) {
    std::string entry = kEntryHead;
    entry += std::to_string(key.size()) + ' ' + std::to_string(keymap.size()) + '\n';
    entry += key;
    entry += keymap;
    // A power cut before the rename leaves the temporary file, which the next
    // keep of the same key writes over; after it, an entry cut short, which
    // findEntry() does not take.
    const std::string written = path + ".new";
    int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int failed = writeAll(fd, entry);
    if (close(fd) != 0 && failed == 0) failed = errno;
    if (failed == 0 && rename(written.c_str(), path.c_str()) != 0) failed = errno;
    if (failed != 0) unlink(written.c_str());
    return failed;
}

}  // namespace keymap
