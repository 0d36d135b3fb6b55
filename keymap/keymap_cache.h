#ifndef PINVOLTA_KEYMAP_CACHE_H
#define PINVOLTA_KEYMAP_CACHE_H

// The X server's compiled keymaps, kept between its starts: each compile's
// output under a key that holds everything the output depends on, in a
// folder of the cache's own. An entry holds its whole key beside the keymap
// and is written under another name, then renamed into place: an entry that
// a power cut left short, or that holds another key, is never taken.

#include <string>
#include <vector>

namespace keymap {

// The key of one compile: xkbcomp's ARGUMENTS but the output's path, its
// standard INPUT, and the IDENTITY of the compiler and its data (identity()).
std::string compileKey(const std::vector<std::string>& arguments, const std::string& input,
                       const std::string& identity);

// What tells one xkbcomp and keymap data from the next (a package upgrade
// replaces their files): the size and modification time of the program at
// XKBCOMP, and the modification times of the component folders of the
// keymap data under DATA (xkbcomp's -R).
std::string identity(const std::string& xkbcomp, const std::string& data);

// The path of the entry for KEY in FOLDER.
std::string entryPath(const std::string& folder, const std::string& key);

// Whether the entry at PATH is whole and holds KEY; its compiled keymap in
// KEYMAP when it does.
bool findEntry(const std::string& path, const std::string& key, std::string& keymap);

// KEYMAP kept at PATH as the entry for KEY: 0, or the errno of what failed
// (nothing is left at PATH's temporary name then).
int keepEntry(const std::string& path, const std::string& key, const std::string& keymap);

// The whole content of the file at PATH in CONTENT: 0, or the errno of what
// failed.
int readFile(const std::string& path, std::string& content);

// All that FD gives until its end, in CONTENT: 0, or the errno of what
// failed. A signal's interruption is no failure.
int readAll(int fd, std::string& content);

// All of DATA written to FD: 0, or the errno of what failed. A signal's
// interruption is no failure.
int writeAll(int fd, const std::string& data);

}  // namespace keymap

#endif
