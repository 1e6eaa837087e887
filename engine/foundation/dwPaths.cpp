// dwPaths: path algebra, directory creation and emptying, identifier rules.
#include "engine/foundation/dwPaths.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"

namespace doz {

namespace fs = std::filesystem;

namespace {

constexpr char16_t kDelimiter = u'/';

// Names are UTF-16 in the engine and pass to the file system as UTF-8; EmptyDirectory converts
// listed names back with FromUtf8.
fs::path ToFsPath(const String& path) {
  return fs::path(ToUtf8(path));
}

// An empty path would become "/", the root, so ExpandRelativePath and MakeFileName test for an
// empty directory before calling this.
String IncludeTrailingDelimiter(const String& path) {
  if (!path.empty() && path.back() == kDelimiter) return path;
  return path + kDelimiter;
}

bool StartsWith(const String& s, std::u16string_view prefix) {
  return s.size() >= prefix.size() && std::u16string_view(s).substr(0, prefix.size()) == prefix;
}

// True when `path` (normalised, absolute) names the root directory, also through "." and "..".
bool IsRootDirectory(const String& path) {
  // The lexical test settles spellings such as "/tmp/.." without touching the disk. The canonical
  // form after it also resolves symbolic links, so a link that leads to the root is recognised
  // too.
  fs::path p = ToFsPath(path);
  if (p.lexically_normal() == fs::path("/")) return true;
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(p, ec);
  return !ec && canonical == fs::path("/");
}

[[noreturn]] void RaiseDeleteFile(const String& path) {
  throw Exception(Format(u"Cannot delete file \"%s\".", {path}));
}

[[noreturn]] void RaiseRemoveDirectory(const String& path) {
  throw Exception(Format(u"Cannot remove directory \"%s\".", {path}));
}

// Empties the existing directory `dir` (normalised, without trailing '/').
void EmptyDirectory(const String& dir, bool recursive) {
  struct Entry {
    String Path;
    bool IsDirectory;
    bool Hidden;
  };
  // The listing is collected in full before the first deletion, so removing entries cannot disturb
  // the directory iterator.
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(ToFsPath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    String name = FromUtf8(it->path().filename().string());
    // symlink_status: a link to a directory is removed as a file, so emptying never follows
    // a link out of the directory tree.
    std::error_code statusError;
    fs::file_status status = it->symlink_status(statusError);
    bool isDirectory = !statusError && fs::is_directory(status);
    entries.push_back({dir + kDelimiter + name, isDirectory, !name.empty() && name[0] == u'.'});
  }
  // Files first, then subdirectories, as the listing gives them.
  for (const Entry& entry : entries) {
    if (entry.IsDirectory) continue;
    // No read-only attribute to clear here: deleting a file needs only the directory's rights.
    std::error_code removeError;
    // fs::remove answers false without an error when the name no longer exists, so a file that
    // vanished after the listing raises as well.
    if (!fs::remove(ToFsPath(entry.Path), removeError) || removeError) RaiseDeleteFile(entry.Path);
  }
  if (!recursive) return;
  for (const Entry& entry : entries) {
    // Hidden spares directories only; files whose names start with '.' have already gone in the
    // loop above.
    if (!entry.IsDirectory || entry.Hidden) continue;
    // The subdirectory has to be emptied first because fs::remove deletes a directory only when
    // nothing is left in it.
    EmptyDirectory(entry.Path, true);
    std::error_code removeError;
    if (!fs::remove(ToFsPath(entry.Path), removeError) || removeError)
      RaiseRemoveDirectory(entry.Path);
  }
}

}  // namespace

// ---- path algebra ----

bool IsPathDelimiter(char16_t c) {
  return c == u'\\' || c == u'/';
}

String NormalizePathDelimiters(const String& path) {
  String result = path;
  for (char16_t& c : result)
    if (c == u'\\') c = kDelimiter;
  return result;
}

String ExtractFileDirCompat(const String& path) {
  String p = NormalizePathDelimiters(path);
  size_t last = p.rfind(kDelimiter);
  if (last == String::npos) return String();
  // The root ("/") and a share prefix ("//") keep their separator.
  if (last == 0 || p[last - 1] == kDelimiter) return p.substr(0, last + 1);
  return p.substr(0, last);
}

bool IsAbsolutePath(const String& name) {
  return !name.empty() && IsPathDelimiter(name[0]);
}

bool IsAbsoluteFileName(const String& name) {
  return IsAbsolutePath(name);
}

// Base "/db/data/" and name "../x/a.dat": the base loses its trailing '/', the "../" turns it into
// "/db", and the result is "/db/x/a.dat".
String ExpandRelativePath(const String& baseDir, const String& fileName) {
  String base = NormalizePathDelimiters(baseDir);
  String name = NormalizePathDelimiters(fileName);
  // An empty base stays relative: "/" in front would turn a relative name into one at the root.
  if (name.empty()) return base.empty() ? String() : IncludeTrailingDelimiter(base);
  if (IsAbsolutePath(name)) return name;
  // Without this, the first "../" would take off only the trailing '/' and leave the same
  // directory. A base of "/" is kept as it is.
  if (base.size() > 1 && base.back() == kDelimiter) base.pop_back();
  if (StartsWith(name, u"./")) name.erase(0, 2);
  while (StartsWith(name, u"../")) {
    name.erase(0, 3);
    base = ExtractFileDirCompat(base);
  }
  // A relative base can be used up: "db" with "../a" leaves nothing, and the name is returned
  // alone. An absolute base stops at "/", since the directory part of "/" is "/" again.
  if (base.empty()) return name;
  return IncludeTrailingDelimiter(base) + name;
}

void SplitFileName(const String& path, String& dir, String& base, String& ext) {
  // Working on a copy lets an output argument be the same string as path.
  String p = NormalizePathDelimiters(path);
  size_t last = p.rfind(kDelimiter);
  size_t nameStart = last == String::npos ? 0 : last + 1;
  dir = p.substr(0, nameStart);
  String name = p.substr(nameStart);
  // The dot is looked for in the name part only, so "/db.v2/orders" has no extension. "a.b.c"
  // splits into "a.b" and ".c", and ".cfg" into an empty base and ".cfg".
  size_t dot = name.rfind(u'.');
  if (dot == String::npos) {
    base = name;
    ext.clear();
  } else {
    base = name.substr(0, dot);
    ext = name.substr(dot);
  }
}

String ExtractFileBaseName(const String& path) {
  String dir, base, ext;
  SplitFileName(path, dir, base, ext);
  return base;
}

String MakeFileName(const String& directory, const String& fileName, const String& ext) {
  String dir = NormalizePathDelimiters(directory);
  String result = dir.empty() ? String() : IncludeTrailingDelimiter(dir);
  // Any directory in fileName is dropped along with its extension: "/db", "/tmp/orders.dat" and
  // ".idx" give "/db/orders.idx".
  return result + ExtractFileBaseName(fileName) + ext;
}

// ---- the file system ----

bool DirExists(const String& path) {
  if (path.empty()) return false;
  std::error_code ec;
  // The error_code overload makes a failed query answer false instead of throwing.
  return fs::is_directory(ToFsPath(NormalizePathDelimiters(path)), ec);
}

bool IsExistingFile(const String& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::file_status status = fs::status(ToFsPath(NormalizePathDelimiters(path)), ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool ForceDirectoryPath(const String& dir) {
  String name = NormalizePathDelimiters(dir);
  while (!name.empty() && name.back() == kDelimiter) name.pop_back();
  if (name.empty() || DirExists(name)) return true;
  String parent = ExtractFileDirCompat(name);
  // Parents are made first: for "/a/b/c" with only "/a" present, the inner call creates "/a/b"
  // before this one adds "c". The comparison with name stops a recursion that would get no
  // shorter.
  if (!parent.empty() && parent != name && !ForceDirectoryPath(parent)) return false;
  std::error_code ec;
  fs::create_directory(ToFsPath(name), ec);
  // Success is judged by the directory being there and not by ec, so one that another process
  // created in the meantime counts.
  return DirExists(name);
}

bool DeleteDirectoryContents(const String& dir, bool recursive) {
  String path = NormalizePathDelimiters(dir);
  if (!IsAbsolutePath(path)) return false;
  // Never empty the root, however it is spelled ("/", "//", "/tmp/..").
  if (IsRootDirectory(path)) return false;
  while (path.size() > 1 && path.back() == kDelimiter) path.pop_back();
  if (!DirExists(path)) return false;
  EmptyDirectory(path, recursive);
  return true;
}

// ---- identifiers ----

bool IsIdentifierLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == 196 || c == 214 || c == 220 ||
         c == 228 || c == 246 || c == 252;
}

bool IsIdentifierChar(char16_t c) {
  return IsIdentifierLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == 223;
}

int CheckIdentifierName(const String& name) {
  // Handling the empty name first makes name[0] valid below; the longest accepted name has 39
  // characters.
  if (name.empty() || name.size() >= 40) return 1;
  if (!IsIdentifierLetter(name[0])) return 2;
  for (char16_t c : name)
    if (!IsIdentifierChar(c)) return 2;
  return 0;
}

// "2nd order#" becomes "And_order": the digit may not lead, the blank turns into '_', and '#' is
// dropped.
String MakeIdentifierName(const String& text) {
  if (text.empty()) return String();
  String result;
  result.reserve(text.size());
  result += IsIdentifierLetter(text[0]) ? text[0] : u'A';
  for (size_t i = 1; i < text.size(); ++i) {
    char16_t c = text[i];
    if (IsIdentifierChar(c))
      result += c;
    else if (c == u' ')
      result += u'_';
  }
  return result;
}

}  // namespace doz
