#pragma once
// The services store on PostgreSQL, so that several zandokai-services instances, on one
// machine or many, serve one set of accounts, sessions, limits, leaderboards and snapshots.
#include <string>

#include "services/SqlDb.h"

namespace svc {

// True for a connection URI (postgresql://… or postgres://…) rather than a file name.
bool IsPostgresUri(const std::string& target);

// The URI with any password in it (user:PASSWORD@ or ?password=) replaced by "***", for logs
// and messages.
std::string RedactUri(const std::string& uri);

// The URI with `password` added as its password=… parameter (percent-encoded).
std::string WithPassword(const std::string& uri, const std::string& password);

// Connects a writer, `readers` readers and the leaderboards' change feed to `uri`; the password
// comes from the URI, PGPASSWORD, PGPASSFILE or ~/.pgpass, as libpq takes it. False with
// `error` set (the URI in it redacted).
bool OpenPostgres(const std::string& uri, int readers, SqlBackend& out, std::string& error);

}  // namespace svc
