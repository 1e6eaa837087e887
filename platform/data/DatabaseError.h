// DatabaseError: how the dataset framework raises its errors — rtl::EDatabaseError with the
// message, preceded by the name of the component concerned and ": " when it has a name — and the
// framework's message texts (part of the interface: windows and tests compare them). They are
// Hungarian, as the program and Qt's own dialogs are, for they reach the user's screen.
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
inline constexpr char16_t SDataSetClosed[] = u"Ez a művelet zárt adathalmazon nem végezhető el";
inline constexpr char16_t SDataSetOpen[] = u"Ez a művelet nyitott adathalmazon nem végezhető el";
inline constexpr char16_t SDataSetEmpty[] = u"Ez a művelet üres adathalmazon nem végezhető el";
inline constexpr char16_t SNotEditing[] = u"Az adathalmaz nincs szerkesztő vagy beszúró állapotban";
inline constexpr char16_t SDataSetReadOnly[] = u"Csak olvasható adathalmaz nem módosítható";
inline constexpr char16_t SFieldRequired[] = u"A(z) '%s' mezőnek értéket kell adni";
inline constexpr char16_t SFieldReadOnly[] = u"A(z) '%s' mező nem módosítható";
inline constexpr char16_t SFieldNotFound[] = u"A(z) %s mező nem található";
inline constexpr char16_t SFieldAccessError[] = u"A(z) '%s' mező nem érhető el %s típusként";
inline constexpr char16_t SFieldTypeMismatch[] =
    u"Típuseltérés a(z) '%s' mezőnél, várt: %s, tényleges: %s";
inline constexpr char16_t SFieldRangeError[] =
    u"%d nem érvényes érték a(z) '%s' mezőben. A megengedett tartomány: %d - %d";
inline constexpr char16_t SInvalidIntegerValue[] = u"'%s' nem érvényes egész szám a(z) '%s' mezőben";
inline constexpr char16_t SInvalidFloatValue[] = u"'%s' nem érvényes szám a(z) '%s' mezőben";
inline constexpr char16_t SInvalidBoolValue[] = u"'%s' nem érvényes logikai érték a(z) '%s' mezőben";
inline constexpr char16_t SDuplicateName[] = u"Ismétlődő név: '%s' (%s)";
inline constexpr char16_t SDuplicateFieldName[] = u"Ismétlődő mezőnév: '%s'";
inline constexpr char16_t SFieldIndexError[] = u"A mező sorszáma a tartományon kívül esik";
inline constexpr char16_t SDataSetMissing[] = u"A(z) '%s' mezőnek nincs adathalmaza";
inline constexpr char16_t SRecordNotFound[] = u"A rekord nem található";
inline constexpr char16_t SCircularDataLink[] = u"Körkörös adatkapcsolat nem megengedett";
inline constexpr char16_t SDataSourceChange[] = u"Az adatforrás nem változtatható meg";
inline constexpr char16_t SParameterNotFound[] = u"A(z) '%s' paraméter nem található";
inline constexpr char16_t SIndexNotFound[] = u"A(z) '%s' index nem található";
inline constexpr char16_t SDuplicateIndexName[] = u"Ismétlődő indexnév: '%s'";
inline constexpr char16_t SLookupInfoError[] = u"A(z) '%s' mező kikeresési adatai hiányosak";

}  // namespace data
