/*
 * Maps a baseline name to a file in one folder, then looks for, lists, checks or writes that file.
 * Paths are built in baseline_path alone, and saved_names undoes its suffix to get names back.
 * Failures come back as message text, with an empty string for success, and FileError is caught
 * here. The functions that take a folder and a name do not check the name, so callers must pass it
 * through baseline_name_problem first.
 */
#include "compare/baselines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <parprimes/files.h>
#include <parprimes/text.h>

namespace parprimes::report {

using text::escape_controls;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSuffix = ".json";

// Spelled out as ASCII ranges so that the answer does not depend on the locale, as isalnum's
// would.
bool safe_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The names of the baselines saved in `dir`, sorted; only files whose name would be accepted.
std::vector<std::string> saved_names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads end the listing early instead of throwing, so an unreadable folder
  // gives an empty or shorter list.
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string file = entry->path().filename().string();
    // A file called just ".json" would leave an empty name, hence <= and not <.
    if (file.size() <= kSuffix.size() || !file.ends_with(kSuffix)) continue;
    const std::string name = file.substr(0, file.size() - kSuffix.size());
    if (baseline_name_problem(name).empty() && entry->is_regular_file(error)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string baseline_name_problem(std::string_view name) {
  // The first failing test gives the reason: "../x" is reported for its '/', not for "..". front()
  // below relies on the empty name having returned here.
  if (name.empty()) return "is empty";
  if (name.find('/') != std::string_view::npos) return "holds '/'";
  if (name.find("..") != std::string_view::npos) return "holds '..'";
  if (name.front() == '.') return "starts with '.'";
  if (name.size() > kLongestBaselineName)
    return "is longer than " + std::to_string(kLongestBaselineName) + " characters";
  const auto bad = std::find_if_not(name.begin(), name.end(), safe_character);
  if (bad != name.end()) return "holds '" + escape_controls(std::string_view(&*bad, 1)) + "'";
  return "";
}

std::string default_baseline_dir(const std::string& program_dir) {
  // Normalizing works on the text alone: "/b/bin" becomes "/b/report/baselines", whether or not
  // the folders exist.
  return (fs::path(program_dir) / ".." / "report" / "baselines").lexically_normal().string();
}

std::string baseline_path(const std::string& dir, const std::string& name) {
  // The suffix is appended, not set with replace_extension, which would turn "v1.2" into
  // "v1.json".
  return (fs::path(dir) / (name + std::string(kSuffix))).string();
}

std::string baseline_title(const std::string& dir, const std::string& name) {
  return "baseline " + name + " (" + baseline_path(dir, name) + ")";
}

std::string missing_baseline(const std::string& dir, const std::string& name) {
  const std::string path = baseline_path(dir, name);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      ::access(path.c_str(), R_OK) == 0)
    return "";
  std::string message = "no baseline named " + name + ": looked for " + escape_controls(path);
  // The second stat separates a path that exists but failed the test above from one that was not
  // found.
  if (::stat(path.c_str(), &info) == 0)
    return message + ", which is " + (S_ISREG(info.st_mode) ? "not readable" : "not a file");
  std::error_code error;
  if (!fs::is_directory(dir, error))
    return message + " (the folder " + escape_controls(dir) +
           " does not exist; save one with --save-baseline " + name + ")";
  const std::vector<std::string> names = saved_names(dir);
  if (names.empty())
    return message + " (no baseline is saved there; save one with --save-baseline)";
  std::string listed;
  for (const std::string& saved : names) listed += (listed.empty() ? "" : ", ") + saved;
  return message + " (saved there: " + listed + ")";
}

std::string prepare_baseline(const std::string& dir, const std::string& name) {
  const std::string path = baseline_path(dir, name);
  std::error_code error;
  fs::create_directories(dir, error);
  // The error code decides, not the returned bool, which is also false when the folder already
  // exists.
  if (error)
    return "cannot save the baseline " + name + ": cannot make the folder " + escape_controls(dir) +
           " (" + error.message() + ")";
  try {
    // Built without calling write: only a FileError from the constructor matters here.
    const files::ReplacedFile file(path);
  } catch (const files::FileError& e) {
    return "cannot save the baseline " + name + " as " + escape_controls(path) + ": " +
           escape_controls(e.what());
  }
  return "";
}

bool names_baseline(const std::string& dir, const std::string& name, const std::string& path) {
  try {
    return files::ReplacedFile(baseline_path(dir, name)).is_the_file(path);
  } catch (const files::FileError&) {
    return false;  // a baseline that cannot be written is refused on its own
  }
}

std::string save_baseline(const std::string& dir, const std::string& name, std::string_view text) {
  const std::string path = baseline_path(dir, name);
  try {
    // Errors from opening and from writing both reach the one catch below.
    files::ReplacedFile(path).write(text);
  } catch (const files::FileError& e) {
    return "cannot save the baseline " + name + " as " + escape_controls(path) + ": " +
           escape_controls(e.what());
  }
  return "";
}

}  // namespace parprimes::report
