/*
 * Reads process and file state straight from the file system for tests to compare.
 */
#include "tests/support/process_checks.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::set<std::string> open_descriptors()
{
    std::set<std::string> fds;
    DIR* dir = opendir("/proc/self/fd");
    // Skips the dot entries and the descriptor opendir itself holds, which closedir releases.
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.' && atoi(entry->d_name) != dirfd(dir))
            fds.insert(entry->d_name);
    closedir(dir);
    return fds;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
