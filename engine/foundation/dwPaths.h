// dwPaths: the path algebra by which the engine names its files after tables and indexes and
// resolves relative names against a base directory (directory part, absolute test, expansion of
// relative names, split into directory, base name and extension), creation of directory chains,
// the guarded emptying of a directory, and the rules for table and column identifiers of old
// table levels. Paths may come with '\' or '/' separators; every path this unit produces uses
// '/'. A path is absolute when it starts with a separator (there are no drive letters). Touches
// the file system only in DirExists, IsExistingFile, ForceDirectoryPath and
// DeleteDirectoryContents.
#pragma once
#include <cstdint>

#include "platform/runtime/RtlString.h"

namespace doz {
using namespace rtl;

// ---- path algebra (pure) ----

// True for '\' and '/'.
bool IsPathDelimiter(char16_t c);
// `path` with every '\' replaced by '/'.
String NormalizePathDelimiters(const String& path);

// The part before the last separator; the separator itself stays when it is the first character
// or follows another separator ("/" gives "/", "/a" gives "/", "/db/file" gives "/db", "file"
// gives the empty text).
String ExtractFileDirCompat(const String& path);
// True when `name` is not empty and starts with a separator.
bool IsAbsolutePath(const String& name);
bool IsAbsoluteFileName(const String& name);
// `fileName` resolved against `baseDir`: an empty name gives baseDir with a trailing '/'; an
// absolute name is returned as it is; otherwise one leading "./" is dropped, every leading
// "../" takes one directory off baseDir, and the rest is appended to baseDir with a '/'.
String ExpandRelativePath(const String& baseDir, const String& fileName);

// Dir := the directory part with its trailing '/' (empty when there is none); of the rest,
// Ext := the text from its last '.' on (dot included) and Base := the text before it; without a
// '.', Ext is empty and Base is the whole name.
void SplitFileName(const String& path, String& dir, String& base, String& ext);
// Base of SplitFileName.
String ExtractFileBaseName(const String& path);
// `directory` with a trailing '/' (nothing when it is empty), then the base name of `fileName`,
// then `ext` unchanged (with its dot).
String MakeFileName(const String& directory, const String& fileName, const String& ext);

// ---- the file system ----

// True when `path` exists and is a directory.
bool DirExists(const String& path);
// True when `path` names an existing file and not a directory.
bool IsExistingFile(const String& path);
// Creates `dir` and every missing parent. True when all of it exists afterwards; false as soon
// as one creation fails. The root and the empty name count as existing.
bool ForceDirectoryPath(const String& dir);
// Deletes every file of `dir` and, when `recursive`, empties and removes every subdirectory
// whose name does not start with '.'. A symbolic link is removed, never followed. Returns false
// and deletes nothing for an empty or relative path, for a path that names the root directory,
// and for a directory that does not exist; else true. A file that cannot be deleted raises
// Exception "Cannot delete file \"<path>\"."; a directory that cannot be removed raises
// Exception "Cannot remove directory \"<path>\".".
bool DeleteDirectoryContents(const String& dir, bool recursive);

// ---- identifiers of table levels up to 3 ----

// A–Z, a–z, Ä, Ö, Ü, ä, ö, ü.
bool IsIdentifierLetter(char16_t c);
// Identifier letters, digits, '-', '_' and ß.
bool IsIdentifierChar(char16_t c);
// 1 when `name` is empty or has 40 characters or more; else 2 when it does not start with an
// identifier letter or holds a character that is no identifier character; else 0.
int CheckIdentifierName(const String& name);
// `text` made into an identifier: a first character that is no identifier letter becomes 'A';
// of the rest, identifier characters stay, a blank becomes '_', others are dropped. The length
// is not cut; an empty text stays empty.
String MakeIdentifierName(const String& text);

}  // namespace doz
