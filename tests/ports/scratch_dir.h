// A scratch folder for the port library's tests, and whole files read and
// written in it.
#ifndef DORVEL_TESTS_PORTS_SCRATCH_DIR_H
#define DORVEL_TESTS_PORTS_SCRATCH_DIR_H

#include <string>

namespace dorvel_port_test {

// A fresh folder, removed with what it holds.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::string &path() const { return path_; }
    std::string File(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &text);

}  // namespace dorvel_port_test

#endif
