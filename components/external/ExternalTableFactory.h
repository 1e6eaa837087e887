// ExternalTableFactory: the four external table kinds — another engine table, delimited text,
// dBase file, XML data packet — as the engine's import and export get them
// (doz::TExternalTableFactory), and their installation for the process.
#pragma once
#include "engine/session/DozExternalTable.h"

namespace components::external {

// A factory whose every member makes the component of its kind, set up from the arguments.
// The dBase kind reads and writes through the OS file system (see TDBaseTable).
doz::TExternalTableFactory MakeExternalTableFactory();
// Installs MakeExternalTableFactory() as the engine's factory / removes it.
void InstallExternalTables();
void RemoveExternalTables();

}  // namespace components::external
