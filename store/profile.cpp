// Placeholder until the settings file is written; replaced by the real profile-file class.
#include "store/profile.h"

namespace kv {

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {}
std::string ProfileFile::ReadString(std::string_view, std::string_view, std::string_view def) const {
    return std::string(def);
}
bool ProfileFile::WriteString(std::string_view, std::string_view, std::string_view) { return false; }
void ProfileFile::ReadList(std::string_view, std::vector<std::string>&) const {}
bool ProfileFile::WriteList(std::string_view, const std::vector<std::string>&) { return false; }

}  // namespace kv
