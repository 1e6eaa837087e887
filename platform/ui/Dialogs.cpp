/*
 * Passes messages, input prompts and common dialogs to Platform(), and interprets the filter of
 * the file dialogs. FilterItems cuts the filter string into pairs, CurrentPatterns takes the masks
 * of the pair that FilterIndex selects, and MatchesFilter tries them on a file's base name.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/Forms.h"

namespace ui {

int MessageBox(const String& text, const String& caption, unsigned flags) {
  return Platform().MessageBox(text, caption, flags);
}

void ShowMessage(const String& text) { MessageBox(text, Application->Title, MB_OK); }

bool InputQuery(const String& caption, const String& prompt, String& value) {
  // The platform edits a copy, so a cancelled prompt leaves the caller's value untouched.
  String edited = value;
  if (!Platform().InputQuery(caption, prompt, edited)) return false;
  value = edited;
  return true;
}

String InputBox(const String& caption, const String& prompt, const String& defaultValue) {
  String value = defaultValue;
  // The result can be ignored: after a cancel, value still holds the default.
  InputQuery(caption, prompt, value);
  return value;
}

bool TCommonDialog::Execute() {
  if (OnShow) OnShow(this);
  bool accepted = Platform().ExecuteDialog(*this);
  // Runs whether the dialog was accepted or cancelled.
  if (OnClose) OnClose(this);
  return accepted;
}

std::vector<TOpenDialog::FilterItem> TOpenDialog::FilterItems() const {
  std::vector<String> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = Filter.find(u'|', start);
    parts.push_back(Filter.substr(start, bar == String::npos ? String::npos : bar - start));
    if (bar == String::npos) break;
    start = bar + 1;
  }
  std::vector<FilterItem> items;
  // Parts pair up as name and pattern; a last name without a pattern is dropped, so "A|*.a|B"
  // gives one item.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) items.push_back({parts[i], parts[i + 1]});
  return items;
}

std::vector<String> TOpenDialog::CurrentPatterns() const {
  std::vector<FilterItem> items = FilterItems();
  std::vector<String> patterns;
  // FilterIndex counts from 1. Outside the list there are no patterns, and MatchesFilter then
  // refuses every file.
  if (FilterIndex < 1 || FilterIndex > static_cast<int>(items.size())) return patterns;
  const String& pattern = items[static_cast<size_t>(FilterIndex - 1)].Pattern;
  size_t start = 0;
  for (;;) {
    size_t semi = pattern.find(u';', start);
    // Trimming lets "*.jpg; *.bmp" work, and empty masks are skipped.
    String mask = rtl::Trim(pattern.substr(start, semi == String::npos ? String::npos : semi - start));
    if (!mask.empty()) patterns.push_back(mask);
    if (semi == String::npos) break;
    start = semi + 1;
  }
  return patterns;
}

namespace {

// "*" and "?" wildcards, ignoring case; the greedy walk takes at most mask × text steps.
bool WildcardMatch(const String& mask, const String& text) {
  String m = rtl::AnsiUpperCase(mask), t = rtl::AnsiUpperCase(text);
  size_t mi = 0, ti = 0, star = String::npos, mark = 0;
  while (ti < t.size()) {
    if (mi < m.size() && (m[mi] == u'?' || m[mi] == t[ti])) {
      ++mi;
      ++ti;
    } else if (mi < m.size() && m[mi] == u'*') {
      star = mi++;
      mark = ti;
    } else if (star != String::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // "*.BMP" on "A.B.BMP", the first dot fails at the M, so the star grows until it covers
      // "A.B".
      mi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (mi < m.size() && m[mi] == u'*') ++mi;
  // Trailing stars may match nothing, so "A*" accepts "A"; any other mask left over means no
  // match.
  return mi == m.size();
}

String BaseName(const String& fileName) {
  size_t slash = fileName.find_last_of(u"/\\");
  return slash == String::npos ? fileName : fileName.substr(slash + 1);
}

}  // namespace

bool TOpenDialog::MatchesFilter(const String& fileName) const {
  String base = BaseName(fileName);
  for (const String& mask : CurrentPatterns())
    if (WildcardMatch(mask, base)) return true;
  return false;
}

String TOpenDialog::WithDefaultExt(const String& fileName) const {
  // Only the base name is searched for a dot, so "v1.2/report" still gets the extension. "txt" and
  // ".txt" both give "report.txt".
  if (DefaultExt.empty() || BaseName(fileName).find(u'.') != String::npos) return fileName;
  return fileName + u"." + (DefaultExt[0] == u'.' ? DefaultExt.substr(1) : DefaultExt);
}

namespace {

// The picture formats the program reads.
constexpr const char16_t* kPictureFilter =
    u"All (*.bmp;*.jpg;*.jpeg;*.tif;*.tiff)|*.bmp;*.jpg;*.jpeg;*.tif;*.tiff|"
    u"Bitmaps (*.bmp)|*.bmp|JPEG Image File (*.jpg)|*.jpg|"
    u"JPEG Image File (*.jpeg)|*.jpeg|TIFF Images (*.tif)|*.tif|TIFF Images (*.tiff)|*.tiff";

}  // namespace

// The first entry joins all the masks, so with FilterIndex 1 "photo.JPEG" matches, case being
// ignored.
TOpenPictureDialog::TOpenPictureDialog(rtl::TComponent* owner) : TOpenDialog(owner) { Filter = kPictureFilter; }

TSavePictureDialog::TSavePictureDialog(rtl::TComponent* owner) : TSaveDialog(owner) { Filter = kPictureFilter; }

}  // namespace ui
