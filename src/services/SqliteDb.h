#pragma once
// The services store on one SQLite file: the embedded store of the game, and the daemon's
// default.
#include <cstddef>
#include <string>

#include "services/SqlDb.h"

namespace svc {

// Opens (creating, 0600) the file at `path` in WAL mode with full syncs, a writer and a
// reader connection, and `reserveBytes` of disk held back beside it for a full disk (0:
// none). False with `error` set.
bool OpenSqlite(const std::string& path, std::size_t reserveBytes, SqlBackend& out,
                std::string& error);

}  // namespace svc
