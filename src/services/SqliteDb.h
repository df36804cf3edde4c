#pragma once
// The services store on one SQLite file: the embedded store of the game, and the daemon's
// default.
#include <string>

#include "services/SqlDb.h"

namespace svc {

// Opens (creating, 0600) the file at `path` in WAL mode with full syncs, a writer and a
// reader connection. False with `error` set.
bool OpenSqlite(const std::string& path, SqlBackend& out, std::string& error);

}  // namespace svc
