// DatabaseError: how the dataset framework raises its errors — rtl::EDatabaseError with the
// message, preceded by the name of the component concerned and ": " when it has a name — and the
// framework's message texts (part of the interface: windows and tests compare them).
#pragma once
#include <functional>
#include <initializer_list>

#include "platform/runtime/Component.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/RtlString.h"

namespace data {

using rtl::String;

// Raises EDatabaseError: "<name>: <message>" for a named component, else the message alone.
[[noreturn]] void DatabaseError(const String& message, const rtl::TComponent* component = nullptr);
// As DatabaseError, with the message formatted by rtl::Format.
[[noreturn]] void DatabaseErrorFmt(const String& message, std::initializer_list<rtl::FormatArg> args,
                                   const rtl::TComponent* component = nullptr);

// Where an exception goes that cannot be raised (one from a destructor): the application object
// installs its handler; without one the exception is dropped. An empty function removes it.
using TExceptionReportHook = std::function<void(const rtl::Exception& error)>;
void SetExceptionReportHook(TExceptionReportHook hook);
void ReportException(const rtl::Exception& error);

// ---- message texts ----
inline constexpr char16_t SDataSetClosed[] = u"Cannot perform this operation on a closed dataset";
inline constexpr char16_t SDataSetOpen[] = u"Cannot perform this operation on an open dataset";
inline constexpr char16_t SDataSetEmpty[] = u"Cannot perform this operation on an empty dataset";
inline constexpr char16_t SNotEditing[] = u"Dataset not in edit or insert mode";
inline constexpr char16_t SDataSetReadOnly[] = u"Cannot modify a read-only dataset";
inline constexpr char16_t SFieldRequired[] = u"Field '%s' must have a value";
inline constexpr char16_t SFieldReadOnly[] = u"Field '%s' cannot be modified";
inline constexpr char16_t SFieldNotFound[] = u"Field %s not found";
inline constexpr char16_t SFieldAccessError[] = u"Cannot access field '%s' as type %s";
inline constexpr char16_t SFieldTypeMismatch[] =
    u"Type mismatch for field '%s', expecting: %s actual: %s";
inline constexpr char16_t SFieldRangeError[] =
    u"%d is not a valid value for field '%s'. The allowed range is %d to %d";
inline constexpr char16_t SInvalidIntegerValue[] = u"'%s' is not a valid integer value for field '%s'";
inline constexpr char16_t SInvalidFloatValue[] = u"'%s' is not a valid floating point value for field '%s'";
inline constexpr char16_t SInvalidBoolValue[] = u"'%s' is not a valid boolean value for field '%s'";
inline constexpr char16_t SDuplicateName[] = u"Duplicate name '%s' in %s";
inline constexpr char16_t SDuplicateFieldName[] = u"Duplicate field name '%s'";
inline constexpr char16_t SFieldIndexError[] = u"Field index out of range";
inline constexpr char16_t SDataSetMissing[] = u"Field '%s' has no dataset";
inline constexpr char16_t SRecordNotFound[] = u"Record not found";
inline constexpr char16_t SCircularDataLink[] = u"Circular datalinks are not allowed";
inline constexpr char16_t SDataSourceChange[] = u"DataSource cannot be changed";
inline constexpr char16_t SParameterNotFound[] = u"Parameter '%s' not found";
inline constexpr char16_t SIndexNotFound[] = u"Index '%s' not found";
inline constexpr char16_t SDuplicateIndexName[] = u"Duplicate index name '%s'";
inline constexpr char16_t SLookupInfoError[] = u"Lookup information for field '%s' is incomplete";

}  // namespace data
