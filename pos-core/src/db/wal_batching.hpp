#pragma once

// The file layer every connection of ours opens through: SQLite's own for the
// platform, except that a transaction's WAL frames reach the file in one
// write call instead of two per page.
//
// SQLite writes each WAL frame as two calls, its 24-byte header and then the
// page, so a commit of fifteen pages costs thirty write calls; here they are
// gathered while they run on from one another and written together once the
// commit frame's page is in (or before anything reads, sizes, syncs, truncates
// or closes the WAL, or writes it anywhere else). A commit therefore reaches
// the file, and a failed write fails it, before SQLite publishes it to
// readers. The database file, its shared-memory index and every other file
// go straight to SQLite's own layer, and the files on disk are the same.

namespace pos {

// The name of the layer, registered with SQLite on the first call (never as
// SQLite's default).
const char* wal_batching_vfs();

}  // namespace pos
