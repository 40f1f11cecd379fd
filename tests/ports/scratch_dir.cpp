/*
 * Makes a uniquely named folder under /tmp for one test and deletes it with its contents when the
 * ScratchDir goes out of scope. The file helpers work on whole files in binary mode, so line
 * endings stay as they are.
 */
#include "scratch_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dorvel_port_test {

ScratchDir::ScratchDir() {
    // A writable array, because mkdtemp puts the final name in place of the Xs.
    char pattern[] = "/tmp/dorvel-port-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (made == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = made;
}

ScratchDir::~ScratchDir() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) {
        // Left behind in /tmp; nothing else to do in a destructor.
    }
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace dorvel_port_test
