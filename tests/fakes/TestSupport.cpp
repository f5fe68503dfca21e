/*
 * Gives tests a uniquely named scratch folder that lasts as long as its object, whole-file reads
 * and writes in binary mode, and two tree paths fixed at compile time by macros.
 */
#include "fakes/TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace quibnet::test {

TempDir::TempDir() {
    std::string base = (std::filesystem::temp_directory_path() / "quibnet-test-XXXXXX").string();
    // mkdtemp replaces the X's inside base itself, so the path is stored only after this call.
    if (::mkdtemp(base.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = base;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

std::filesystem::path sourceDir() {
    return QUIBNET_SOURCE_DIR;
}
std::filesystem::path binaryDir() {
    return QUIBNET_BINARY_DIR;
}

}  // namespace quibnet::test
