/*
 * Implements the shared test helpers: two kinds of self-removing folders, one under the build tree
 * and one under /tmp, plus file reading and writing, a symbolic link given to another user, and a
 * charset setting restored on destruction.
 */
#include "support/TestSupport.h"

#include "CORE/CDynamicVariables.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace kestrin_test {

TempDir::TempDir() {
    std::random_device rd;
    fs::path base = fs::path(KESTRIN_BINARY_DIR) / "tmp";
    fs::create_directories(base);
    // create_directory returns false when the name already exists, so a clash with another test's
    // folder just draws a new random name.
    for (;;) {
        fs::path p = base / ("t" + std::to_string(rd()));
        if (fs::create_directory(p)) {
            m_path = p.string();
            break;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_path, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
    fs::path p = fs::path(m_path) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p.string();
}

SharedTempDir::SharedTempDir() {
    char pattern[] = "/tmp/kestrin-test-XXXXXX";
    // mkdtemp fills in the Xs in place and makes the folder 0700; widening it to 0755 lets the
    // other user enter it. On either failure m_path stays empty.
    if (::mkdtemp(pattern) && ::chmod(pattern, 0755) == 0) m_path = pattern;
}

SharedTempDir::~SharedTempDir() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
}

std::string SharedTempDir::CopyProgram(const std::string& path) const {
    const std::string copy = m_path + "/" + fs::path(path).filename().string();
    std::error_code ec;
    // An empty m_path returns "" before any copy is tried, and an existing file of the same name
    // is replaced.
    if (m_path.empty() || !fs::copy_file(path, copy, fs::copy_options::overwrite_existing, ec) ||
        ::chmod(copy.c_str(), 0755) != 0)
        return std::string();
    return copy;
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool PlantLinkOfAnotherUser(const std::string& target, const std::string& path) {
    fs::create_symlink(target, path);
    // AT_SYMLINK_NOFOLLOW changes the owner of the link itself, not of its target.
    return fchownat(AT_FDCWD, path.c_str(), kOtherUser, kOtherUser, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string TestDataPath(const std::string& relative) {
    return (fs::path(KESTRIN_SOURCE_DIR) / "tests" / "data" / relative).string();
}

ScopedCharset::ScopedCharset(const std::string& charset)
    : m_previous(kestrin::CDynamicVariables::GetInstance()->GetString("ini.Charset")) {
    kestrin::CDynamicVariables::GetInstance()->SetString("ini.Charset", charset);
}

ScopedCharset::~ScopedCharset() { kestrin::CDynamicVariables::GetInstance()->SetString("ini.Charset", m_previous); }

}  // namespace kestrin_test
