#pragma once

// The file layer every connection of ours opens through: SQLite's own for the
// platform, except that a transaction's WAL frames reach the file in one
// write call instead of two per page.
//
// SQLite writes each WAL frame as two calls, its 24-byte header and then the
// page, so a commit of fifteen pages costs thirty write calls. Here the calls
// that append to the WAL one after the other are gathered and written
// together once the commit frame's page is in, so that a commit reaches the
// file, and a failed write fails it, before SQLite publishes it to readers.
// Gathered bytes never outlive the locks they were written under: they also
// go out before anything reads, sizes, syncs or truncates the WAL, before the
// connection publishes a commit or gives up a lock (of the shared-memory
// index or of the database file), and whenever a write does not run on from
// the last. The files on
// disk are those SQLite's own layer writes.

namespace pos {

// The name of the layer, registered with SQLite on the first call (never as
// SQLite's default); none, and SQLite's default is used, where the platform's
// own layer is missing.
const char* wal_batching_vfs();

}  // namespace pos
