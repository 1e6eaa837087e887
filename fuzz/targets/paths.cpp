// Path algebra: splitting, joining, expanding and identifier names over any text. A split path
// joins back to itself; an absolute name expands to itself with '/' separators.
// Input: line 1 the base directory, the rest the file name.
#include "engine/foundation/dwPaths.h"
#include "fuzz/FuzzSupport.h"

using namespace doz;

DOZ_FUZZ_TARGET(paths) {
  dozfuzz::TFuzzInput in(Data, Size);
  const String base = in.TextLine();
  const String name = in.RestText();

  const String normal = NormalizePathDelimiters(name);
  dozfuzz::Require(normal.find(u'\\') == String::npos && normal.size() == name.size(),
                   "normalising replaces each backslash by one slash");
  String dir, stem, ext;
  SplitFileName(normal, dir, stem, ext);
  dozfuzz::Require(dir + stem + ext == normal, "a split path joins back to itself");
  dozfuzz::Require(ExtractFileBaseName(normal) == stem, "the base name is the split's");
  MakeFileName(dir, normal, ext);
  const String parent = ExtractFileDirCompat(normal);
  dozfuzz::Require(parent.size() <= normal.size(), "a directory is no longer than its path");
  IsAbsolutePath(name);
  IsAbsoluteFileName(name);
  const String expanded = ExpandRelativePath(base, name);
  if (IsAbsolutePath(name)) dozfuzz::Require(expanded == normal, "an absolute name stays itself");
  const int check = CheckIdentifierName(name);
  dozfuzz::Require(check >= 0 && check <= 2, "identifier check answers 0, 1 or 2");
  const String identifier = MakeIdentifierName(name);
  if (!identifier.empty() && identifier.size() < 40)
    dozfuzz::Require(CheckIdentifierName(identifier) == 0, "a made identifier is valid");
}
