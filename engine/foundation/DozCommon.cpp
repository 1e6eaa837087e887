// DozCommon: engine errors, the message table and the small shared definitions.
#include "engine/foundation/DozCommon.h"

#include <mutex>
#include <utility>

namespace doz {

namespace {

// ---- message table ----

// The built-in texts of the engine error numbers; numbers missing here have no text.
struct EngineMessageText {
  // Code minus one is the slot the text is stored in, so it has to lie between 1 and
  // kEngineMessageCount. The loader does not check this.
  int16_t Code;
  const char16_t* Text;
};

// Rows are placed by their number, so their order here has no effect on lookups. The placeholders
// of a text are filled in the order the caller passes the arguments: 56 takes the expected item
// first and the found one second, and 81 takes value, type, minimum and maximum. Changing the
// order or number of placeholders in a text therefore means changing the places that raise that
// number.
constexpr EngineMessageText kEngineMessageTexts[] = {
    {1, u"Cannot open file \"%s\""},
    {2, u"Error while reading from file \"%s\""},
    {3, u"Error while writing to file \"%s\""},
    {4, u"Cannot insert into index \"%s\""},
    {5, u"Cannot delete from index \"%s\""},
    {6, u"No suitable index found for \"%s\""},
    {7, u"The search-condition is invalid: %s"},
    {8, u"Import error"},
    {9, u"Error in output format"},
    {10, u"Error while closing file \"%s\""},
    {11, u"Index data too large: %s"},
    {12, u"Error while opening index \"%s\""},
    {13, u"Index \"%s\" does not match table"},
    {14, u"\"%s\" is not a data field"},
    {16, u"Cannot link tables in different databases"},
    {18, u"Invalid text file handle"},
    {19, u"Record not found"},
    {20,
     u"Module \"%s\" not found. (If this is a call to ExcecMacro, please replace it with a direct "
     u"call, since ExecMacro is not recommended. Read the online-help on ExecMacro)"},
    {22, u"Index file \"%s\" already exists"},
    {23, u"Index \"%s\" already open"},
    {25, u"Syntax error in expression \"%s\""},
    {26, u"Invalid file name"},
    {28, u"Inconsistent definition for index \"%s\""},
    {29, u"Wrong program file version"},
    {30, u"Records must be unique with respect to \"%s\""},
    {31, u"Cannot open memo file \"%s\""},
    {32, u"Memo and blob fields not allowed"},
    {33, u"Error while writing to memo file"},
    {34, u"Permission to perform this operation not granted"},
    {35, u"A table named \"%s\" is already open"},
    {36, u"Index \"%s\" was not found or is invalid"},
    {37, u"File not found or access denied: \"%s\""},
    {38, u"The supplied user credentials are invalid"},
    {41, u"Expression not complete"},
    {42, u"Operator not allowed for operand: %s"},
    {43, u"The value is outside the allowed range: \"%s\""},
    {44, u"Type mismatch: %s"},
    {45, u"The character \"%s\" is not allowed here"},
    {46, u"\"%s\" is not a valid number"},
    {47, u"\"%s\" does not accept NULL values"},
    {48, u"Logical operand missing"},
    {49, u"Parameter \"%s\" has an invalid value"},
    {50, u"Unknown identifier \"%s\""},
    {51, u"Array variable expected"},
    {52, u"Unknown error: %s"},
    {53, u"Too many variables"},
    {54, u"'=' missing"},
    {55, u"Number expected"},
    {56, u"\"%s\" expected but \"%s\" found"},
    {57, u"The number of columns given does not fit"},
    {58,
     u"\"%s\" is not a valid table or index name. (These identifiers must be valid file names "
     u"without extension.)"},
    {59, u"Number of columns exceeds 1000 or total record size larger than 32 KB"},
    {60, u"The expression is too long or contains too many nested levels"},
    {61,
     u"Hierarchical index has too many levels (maximum is 10 for table level 1-4 and 256 from "
     u"table level 5 on)"},
    {64, u"Table \"%s\" has no record id column"},
    {65, u"Table not found for L(NAME) or R(NAME)"},
    {66, u"Right for restructuring the table \"%s\" is missing"},
    {67, u"Number of indexes per table exceeds the maximum"},
    {68, u"Selection is empty"},
    {69, u"Missing formula"},
    {70, u"Invalid range constraint"},
    {71, u"Duplicate identifier \"%s\""},
    {72, u"File or directory \"%s\" already exists"},
    {73, u"Table may have up to 9 indexed link fields"},
    {74, u"Up to 15 digits allowed"},
    {75, u"Expressions and statements must must not exceed 255 characters"},
    {76, u"More than one auto increment field"},
    {77, u"Not enough place holders"},
    {78, u"Too many place holders"},
    {79, u"Not enough space on page"},
    {80, u"More than one standard indexes"},
    {81, u"Value %s of type %s exceeds the allowed range from %s to %s"},
    {82, u"The command \"%s\" must not be used here"},
    {83, u"Data field not found: %s"},
    {84, u"No standard index defined"},
    {85, u"Definition missing"},
    {86,
     u"Report bands have to follow the sequence prologue, header, footer, group, data, epilogue "
     u"and the module type (report, letter, class) must be found in the first line"},
    {87, u"Invalid access"},
    {88, u"Table \"%s\" not found"},
    {89, u"Variable expected"},
    {90, u"Error while writing to index"},
    {91, u"Error while reading from index \"%s\""},
    {92, u"End of subreport not found"},
    {93, u"Keyword not allowed in current area"},
    {94, u"Cannot open more than 255 tables per session"},
    {95, u"Index \"%s\" is corrupt and must be deleted"},
    {97, u"The block \"%s\" is not terminated correctly"},
    {98, u"Invalid index specification \"%s\""},
    {99, u"Not enough memory"},
    {101, u"Local procedures not permitted"},
    {102, u"\"endproc\" expected"},
    {103, u"Table \"%s\" is still in use by this or another application"},
    {104, u"Table is locked by another session"},
    {105, u"Record is being edited by another user"},
    {106, u"Error in login"},
    {107, u"Invalid connection id"},
    {108, u"Timeout"},
    {109, u"Unknown network error"},
    {110, u"Locking error"},
    {111, u"Cannot open blob storage of table \"%s\""},
    {112, u"Memo storage of tables \"%s\" is damaged. Try to repair the table"},
    {113, u"Blob storage of table \"%s\" is damaged. Try to repair the table"},
    {114, u"Operation canceled"},
    {115, u"No write access to file \"%s\""},
    {116, u"Index is in use"},
    {117, u"\"%s\" uses a feature that is not supported by tables of this level: %s"},
    {118,
     u"The external procedure \"%s\" has either thrown an exception or the dllproc declaration is "
     u"incorrect"},
    {119, u"External procedure not found: %s"},
    {120, u"Cannot inititialize ODBC"},
    {121, u"Cannot open ODBC data source"},
    {122, u"Error in SQL query"},
    {123, u"Exception: %s"},
    {124,
     u"Old version of table file. Please repair/upgrade with a current version of RuzozAZ Viewer "
     u"and try again"},
    {125, u"Cannot assign to constant"},
    {126, u"This procedures needs an object, for which it can be executed"},
    {127, u"Array to large (up to 16 MB allowed)"},
    {128, u"Full-text search condition contains an error"},
    {129, u"The version of the dBase file is unknown"},
    {130, u"The file is in use by another user"},
    {132, u"Unknown class \"%s\""},
    {133, u"Invalid object reference"},
    {134, u"Table is of an unknown version (level > 6) or table file header is corrupt"},
    {135, u"%s"},
    {136, u"\"%s\" is not a method or property of class \"%s\""},
    {137, u"\"%s\" is not a valid date"},
    {138, u"Collation \"%s\" does not exist"},
    {139, u"The argument of an aggregate must be a numeric expression"},
    {140, u"\"%s\" is not a valid time"},
    {141, u"Permission denied to create file \"%s\""},
    {142, u"Permission denied to read file %s"},
    {143, u"Field size of field \"%s\" is zero"},
    {144, u"Type of column, parameter or variable \"%s\" is not known"},
    {145, u"Indication for AutoInc field \"%s\" undefined"},
    {146, u"The join \"%s\" contains an incompatible field pair"},
    {147, u"All tables within one session must use the same language driver"},
    {149, u"Permission denied to create an index"},
    {150, u"The value list contains more items the the column list"},
    {151, u"Equate join has exactly one table on each side of the ="},
    {152, u"DBase III files unable to hold this data structure"},
    {153, u"External table error: %s"},
    {154, u"Relation table for \"%s\" could not be opened"},
    {155, u"At least one file could not be deleted (\"%s\")"},
    {156, u"Memo/blob storage of table \"%s\" exceeds maximum size"},
    {157, u"AutoInc field must not be modified"},
    {158, u"\"%s\" is not a valid timestamp"},
    {159, u"LanguageDriver \"%s\" not supported by operating system"},
    {160, u"Write permission for table %s is missing"},
    {161, u"The expression does not evaluate to a value"},
    {162, u"The data field \"%s\" is not of the required type"},
    {164, u"\"%s\" is not a known type for variables and parameters"},
    {165, u"Error in OLE function call: %s"},
    {166, u"Module uses indirectly itself"},
    {167, u"The record violates a constraint: \"%s\""},
    {168, u"Blob field expected"},
    {169, u"Memo field expected"},
    {170, u"There are locks on table \"%s\""},
    {171, u"The maximimum capacity for \"%s\" is reached"},
    {172,
     u"The GROUP BY clause must list all aggregated SELECT elements but no non-aggregated SELECT "
     u"element. \"%s\" does not satisfy this rule"},
    {173,
     u"\"%s\" is not a valid identifier (maximum length is 40 and column names for level 3 and "
     u"below may not contain spaces or other special characters)"},
    {174,
     u"The identifier \"%s\" is ambigous. Please prefix field names by the table and add a dollar "
     u"sign ($) to differentiate between fields and variables or procedures"},
    {175, u"The table \"%s\" is still accessed by this session"},
    {176,
     u"\"%s\" is not a valid index name. Index names must be valid RuzozAZ identifiers and must "
     u"not start with \"sys\" or \"tmpIdx\""},
    {177, u"Not enough arguments given for procedure call"},
    {178, u"Division by zero"},
    {179, u"No row could be found in the parent table for integrity rule \"%s\""},
    {180, u"The operation violates integrity rule \"%s\""},
    {181, u"The record ist not in edit mode (call NewRec or ModfiyRec)"},
    {182, u"The cursor is not positioned on a valid record"},
    {183, u"There is already a transaction running"},
    {184, u"Parent table \"%s\" could not be found or opened"},
    {185,
     u"The locking file \"%s\" is either invalid or is not compatible with this application. "
     u"Delete it and try again"},
    {186,
     u"The password is invalid (too short, too long or misses the numeric code part for classic "
     u"encryption)"},
    {187, u"This feature is not supported: %s"},
    {188, u"Items in the ORDER BY clause must refer to the columns of the result table"},
    {189, u"String type has a length of %d, which is outside the allowed range of %d to %d"},
    {190, u"Ungültige Relationstabelle"},
};

// Kept apart from the table because its number, 9999, lies far outside the 190 slots.
constexpr char16_t kNonCriticalText[] =
    u"Non-critical internal RuzozAZ exception (this exception is not visible outside the "
    u"debugger and can be ignored in the development environment)";

using MessageTable = std::array<String, kEngineMessageCount>;

// The mutex is a function-local static, so it is constructed on first use, and C++ makes that
// construction thread-safe. A message lookup made while other static objects are still being
// initialized therefore finds a working lock.
std::mutex& MessageTableLock() {
  static std::mutex lock;
  return lock;
}

// The loaded table; null until loaded and after shutdown. Guarded by MessageTableLock().
std::unique_ptr<MessageTable>& LoadedMessages() {
  // Callers get a reference to the pointer itself, so loading and freeing both work by changing
  // this one variable.
  static std::unique_ptr<MessageTable> table;
  return table;
}

// REQUIRES: MessageTableLock() held.
void LoadMessagesLocked() {
  // The mutex is not recursive, so this function does not take it. That lets LoadEngineMessages
  // and EngineMessage share the code while each already holds the lock.
  std::unique_ptr<MessageTable>& table = LoadedMessages();
  if (table) return;
  // The table is filled in a local object and published by the final move. If an allocation throws
  // halfway, the shared pointer is still null and the next lookup starts again, so a half-filled
  // table is never seen.
  auto fresh = std::make_unique<MessageTable>();
  // Error 1 goes to slot 0 and error 190 to slot 189. Numbers without a row, such as 15 or 17,
  // keep the empty string that the array elements start with.
  for (const EngineMessageText& entry : kEngineMessageTexts) (*fresh)[entry.Code - 1] = entry.Text;
  table = std::move(fresh);
}

}  // namespace

// Calling this early moves the cost of building the table to start-up. A second call finds the
// pointer set and changes nothing.
void LoadEngineMessages() {
  std::lock_guard<std::mutex> guard(MessageTableLock());
  LoadMessagesLocked();
}

// Strings already returned by EngineMessage are separate values, so freeing the table does not
// affect messages held by exceptions.
void FreeEngineMessages() {
  std::lock_guard<std::mutex> guard(MessageTableLock());
  LoadedMessages().reset();
}

// Returns the raw text with its placeholders still in it; FormatEngineMessage fills them. The
// special number has to be tested before the range check, which would otherwise answer 9999 with
// an empty string.
String EngineMessage(int16_t code) {
  if (code == kNonCriticalError) return kNonCriticalText;
  // Numbers outside the table have no text rather than reading past it.
  if (code < 1 || code > kEngineMessageCount) return String();
  // The lock is held until the return value has been constructed. Without that, FreeEngineMessages
  // on another thread could destroy the table while the string is being copied out of it.
  std::lock_guard<std::mutex> guard(MessageTableLock());
  LoadMessagesLocked();
  return (*LoadedMessages())[code - 1];
}

// Runs inside the constructor of EDozEngine, so a formatting failure here would replace the error
// being reported. For example, code 88 with the argument "Orders" gives: Table "Orders" not found.
String FormatEngineMessage(int16_t code, std::span<const FormatArg> args) {
  String text = EngineMessage(code);
  // The fixed text has no placeholders, so arguments passed along with 9999 are ignored.
  if (code == kNonCriticalError) return text;
  String formatted;
  // A text whose placeholders don't match its arguments must not fail a second time.
  if (TryFormat(text, args, formatted)) return formatted;
  return text;
}

// ---- exceptions ----

EDozEngine::EDozEngine(int16_t code, std::span<const FormatArg> args)
    : Exception(FormatEngineMessage(code, args)), FCode(code) {}

// Forwards the braced list as a span over the same elements. The list's storage lives until the
// constructor call has finished, which is long enough because the message text is built within
// that call.
EDozEngine::EDozEngine(int16_t code, std::initializer_list<FormatArg> args)
    : EDozEngine(code, std::span<const FormatArg>(args.begin(), args.size())) {}

// The description is an argument for the text of the number, not the whole message. Use CreateMsg
// when the message is already complete.
EDozEngine::EDozEngine(int16_t code, const String& description)
    : EDozEngine(code, {FormatArg(description)}) {}

// The tag parameter keeps this constructor apart from the one taking a number and a description,
// which has the same remaining parameters but formats its string into the table text.
EDozEngine::EDozEngine(MessageTag, int16_t code, String message)
    : Exception(std::move(message)), FCode(code) {}

// Returns the exception without throwing it, so the caller writes the throw. Percent signs in the
// message stay as they are, because no formatting takes place.
EDozEngine EDozEngine::CreateMsg(int16_t code, const String& message) {
  return EDozEngine(MessageTag{}, code, message);
}

// The unit name, line text and position are stored beside the message and not merged into it. A
// handler that wants to show where the error lies has to read them through the accessors.
EDozCompilerError::EDozCompilerError(int16_t code, const String& unitName, const String& line,
                                     int32_t lineNo, int32_t charNo,
                                     std::span<const FormatArg> args)
    : EDozEngine(code, args),
      FErrorUnitName(unitName),
      FErrorLine(line),
      FErrorLineNo(lineNo),
      FErrorCharNo(charNo) {}

// Only adapts a braced argument list to the span form, which does the work.
EDozCompilerError::EDozCompilerError(int16_t code, const String& unitName, const String& line,
                                     int32_t lineNo, int32_t charNo,
                                     std::initializer_list<FormatArg> args)
    : EDozCompilerError(code, unitName, line, lineNo, charNo,
                        std::span<const FormatArg>(args.begin(), args.size())) {}

// ---- results and raising ----

void RaiseEngineError(int16_t code, const String& description) {
  // The description may be left out, in which case an empty string is passed as the argument of
  // the text.
  throw EDozEngine(code, description);
}

// Zero and positive results pass through unchanged, so a call can be wrapped in place. The actual
// negative number is not carried by the exception: a result of -88 raises 9999, not 88. Use
// CheckEngineResultFmt when the number itself has to reach the handler.
int16_t CheckEngineResult(int16_t result) {
  if (result >= 0) return result;
  throw EDozEngine(kNonCriticalError, std::span<const FormatArg>());
}

// Turns the negated number back into an error: a result of -19 raises error 19, whose text is
// "Record not found". The arguments are used only on failure, but the caller has to build them in
// either case.
int16_t CheckEngineResultFmt(int16_t result, std::span<const FormatArg> args) {
  if (result >= 0) return result;
  throw EDozEngine(static_cast<int16_t>(-static_cast<int32_t>(result)), args);
}

// Lets callers write the arguments in braces; the span version makes the decision.
int16_t CheckEngineResultFmt(int16_t result, std::initializer_list<FormatArg> args) {
  return CheckEngineResultFmt(result, std::span<const FormatArg>(args.begin(), args.size()));
}

// ---- relation indexes ----

namespace {
// Tests against the capacity of the bitset, 0 to 255, which is slightly wider than the range of
// relation numbers, 1 to 254. It has to come before the cast to size_t, where -1 would become a
// huge position and make std::bitset throw out_of_range.
bool IsSetPosition(int idx) {
  return idx >= 0 && idx < 256;
}
}  // namespace

// A negative index, which carries an error number instead of a relation, leaves the set unchanged.
// Callers that need to notice such a value must test it themselves.
void IncludeRltnIdx(TDozRltnIdxSet& set, int idx) {
  if (IsSetPosition(idx)) set.set(static_cast<size_t>(idx));
}

void ExcludeRltnIdx(TDozRltnIdxSet& set, int idx) {
  if (IsSetPosition(idx)) set.reset(static_cast<size_t>(idx));
}

// The range test comes first and short-circuits, so negative entries of a vector can be passed
// here and simply count as not contained.
bool RltnIdxInSet(const TDozRltnIdxSet& set, int idx) {
  return IsSetPosition(idx) && set.test(static_cast<size_t>(idx));
}

// An index outside 0 to 255 gives an empty set, because the include step ignores it.
TDozRltnIdxSet MakeRltnIdxSet(int idx) {
  TDozRltnIdxSet set;
  IncludeRltnIdx(set, idx);
  return set;
}

void ClearRltnIdxSet(TDozRltnIdxSet& set) {
  set.reset();
}

void FillRltnIdxSet(TDozRltnIdxSet& set) {
  // Clearing first removes bits 0 and 255, which the loop below does not touch. Without it, a set
  // that held one of them would differ from the full set when compared.
  set.reset();
  for (int i = 1; i <= kMaxRltnIdx; ++i) set.set(static_cast<size_t>(i));
}

// The lambda runs once, on the first call, and C++ guards that initialization against concurrent
// callers. Later calls return the same object, which is constant and so can be shared between
// threads without a lock.
const TDozRltnIdxSet& AllRltnIdxSet() {
  static const TDozRltnIdxSet all = [] {
    TDozRltnIdxSet set;
    FillRltnIdxSet(set);
    return set;
  }();
  return all;
}

// Inverting the bitset also turns on the unused positions 0 and 255, and the intersection with the
// full set removes them again. For example, the complement of {1, 2} is {3..254}, and the
// complement of the full set is empty.
TDozRltnIdxSet ComplementRltnIdxSet(const TDozRltnIdxSet& set) {
  return AllRltnIdxSet() & ~set;
}

void AddRltnIdxSet(TDozRltnIdxSet& set, const TDozRltnIdxSet& other) {
  set |= other;
}

bool IsEmptyRltnIdxSet(const TDozRltnIdxSet& set) {
  return set.none();
}

// Compares all 256 bits, so a stray bit 0 or 255 makes two sets differ even when they hold the
// same relations.
bool SameRltnIdxSet(const TDozRltnIdxSet& a, const TDozRltnIdxSet& b) {
  return a == b;
}

// The end test comes before the comparison, so searching for a negative index gives -1 and never
// finds the end marker. With the entries 7, 3, -1, looking for 3 gives 1 and looking for 9 gives
// -1.
int IndexOfRltnIdx(const TDozRltnIdxVector& vector, int idx) {
  for (int i = 0; i < kMaxRltnIdx; ++i) {
    if (vector[i] < 0) break;
    if (vector[i] == idx) return i;
  }
  return -1;
}

// The duplicate search relies on the first negative entry, while the write relies on the count, so
// the two have to agree. No end marker is written after the new entry: the entries from count
// onward must already be negative. The index itself must not be negative, since it would then end
// the used part.
void AddRltnIdxToVector(TDozRltnIdxVector& vector, int& count, int idx) {
  if (IndexOfRltnIdx(vector, idx) >= 0) return;
  // A full vector has no room: writing at `count` would run past its end.
  if (count < 0 || count >= kMaxRltnIdx) return;
  // The new entry overwrites the end marker at position count, and the next entry becomes the end.
  vector[count] = static_cast<TDozRltnIdx>(idx);
  ++count;
}

// Scans all positions from the back without looking for the end marker. Negative entries in the
// unused tail are not members of any set, so they are passed over. A result of 0 can mean a match
// at position 0 or no match, so a caller that needs the difference has to test the first entry
// itself.
int LastRltnIdxInSet(const TDozRltnIdxVector& vector, const TDozRltnIdxSet& set) {
  for (int i = kMaxRltnIdx - 1; i >= 0; --i)
    if (RltnIdxInSet(set, vector[i])) return i;
  return 0;
}

// ---- blob data ----

void ClearBlobDataList(TDozBlobDataList& list) {
  // The loop variable is a reference, so the entries in the list are changed and not copies of
  // them.
  for (TDozBlobData& entry : list) {
    entry.FieldNo = 0;
    entry.AnsiData.clear();
    entry.WideData.clear();
  }
}

// ---- database locations ----

bool IsRemoteLocation(const String& location) {
  // Only the presence of the sign counts: "sales@" is remote too, although its server part is
  // empty.
  return location.find(u'@') != String::npos;
}

// For "sales@host1" this gives "host1". With several signs the first one splits, so "a@b@c" gives
// "b@c".
String ExtractLocationServer(const String& location) {
  size_t at = location.find(u'@');
  return at == String::npos ? String() : location.substr(at + 1);
}

// Splits at the same sign as ExtractLocationServer, so the two parts joined by "@" give the
// location back: "sales@host1" gives "sales" here. A location that begins with the sign gives an
// empty database name.
String ExtractLocationDatabase(const String& location) {
  size_t at = location.find(u'@');
  return at == String::npos ? location : location.substr(0, at);
}

// ---- encryption methods ----

TDozEncryptionMethod CryptorToTableMethod(uint8_t method) {
  // The two enumerations number their first members differently: emProtection is 1 but
  // temProtection is 2, which is also the value of emClassic1. A plain cast would therefore store
  // a wrong code. The mask drops the top bit, so 0x85 is treated as 5, which is emBlowfish.
  switch (method & 0x7F) {
    case emNone:
      return temNone;
    case emProtection:
      return temProtection;
    // Both classic methods share one table code, so the difference between them is lost in this
    // direction.
    case emClassic1:
    case emClassic5:
      return temClassic;
    case emFast:
      return temFastEncrypt;
    case emBlowfish:
      return temBlowfish;
    case emRijndael:
      return temRijndael;
    default:
      return temNone;
  }
}

// Not a full inverse of CryptorToTableMethod: emClassic1 becomes temClassic and comes back as
// emClassic5. The other cryptor methods survive the round trip.
TdwEncryptionMethod TableToCryptorMethod(uint8_t code) {
  switch (code & 0x7F) {
    case temProtection:
      return emProtection;
    case temClassic:
      return emClassic5;
    case temFastEncrypt:
      return emFast;
    case temBlowfish:
      return emBlowfish;
    case temRijndael:
      return emRijndael;
    default:
      return emNone;
  }
}

}  // namespace doz
