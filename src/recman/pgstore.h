// A data file kept by a PostgreSQL server: the same rows as the local database (position,
// version, record, and per key its comparison form and duplicate sequence, one B-tree index
// per key on the pair), in the table "recman_<name>" of the server's database, plus one row
// of the shared catalogue table recman_files (specification, owner, counts). The store
// functions of store.h call these for a store opened through a locator (locator.h).
//
// Locks are session-level advisory locks of the file's connection, so they end with the
// connection, however the holding process or its machine ends. Every value goes to the
// server as a bound parameter; table names come only from the locator's checked name.
#pragma once

#include "recman/locator.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace recman {

struct Store;
struct Row;
struct FileSpec;
enum class Seek;

// The server's message of the last failure (connection, statement), for the recman tool.
const std::string& LastServerError();

int16_t ServerCreate(const Locator& locator, const FileSpec& spec, bool replace);
int16_t ServerOpen(const Locator& locator, Store& store);
void ServerClose(Store& store);

int16_t ServerSeekRow(Store& store, int key, Seek seek, const std::string& form, int64_t seq,
                      int64_t pos, Row& row);
int16_t ServerSeekRows(Store& store, int key, Seek seek, const std::string& form, int64_t seq,
                       int limit, std::vector<Row>& rows);
int16_t ServerInsert(Store& store, std::string& record, int key, Row& row);
int16_t ServerUpdate(Store& store, int64_t pos, int64_t readVer, const std::string& record,
                     int key, Row& row);
int16_t ServerDelete(Store& store, int64_t pos, int64_t readVer);
int16_t ServerEndTransaction(Store& store, bool commit);
int16_t ServerReadTallies(Store& store, int64_t& records, std::vector<int64_t>& distinct);
int16_t ServerWriteOwner(Store& store, bool set, const std::string& owner, int mode);
bool ServerCheck(Store& store, std::vector<std::string>& problems);
std::string ServerSeekPlan(Store& store, int key, Seek seek);

// Locks, numbered as the local lock file's bytes (locks.h): 0 open lock, 1 whole-file lock,
// 2^32 + position a record. 0 when granted, 84 when another session holds it, or the
// status of a failure.
int16_t ServerLock(Store& store, int64_t byte, bool exclusive);
void ServerUnlock(Store& store, int64_t byte);
// 0 with `locked` telling whether another session holds the byte, or a failure's status.
int16_t ServerLockedByOther(Store& store, int64_t byte, bool& locked);

// A number that changes whenever the file may have changed since it was last taken: own
// writes, and the notices of other clients' committed writes that have arrived.
uint64_t ServerStamp(Store& store);

// ---- Copying whole files (recman move); StoredRow is in store.h ----

struct StoredRow;
int16_t ServerReadRows(Store& store, const std::function<bool(StoredRow&)>& take);
int16_t ServerWriteRows(Store& store, const std::function<bool(StoredRow&)>& more,
                        int64_t nextPos, const std::vector<int64_t>& tallies);
int16_t ServerNextPosition(Store& store, int64_t& next);

} // namespace recman
